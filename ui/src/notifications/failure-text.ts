// The one way to turn whatever a failed call threw into text for the user.

/**
 * An Error's message, or a thrown text as it is; `fallback` where that is
 * empty or the value is neither, else the value as text.
 */
export function failureText(error: unknown, fallback?: string): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : undefined;
  if (text !== undefined && (text !== '' || fallback === undefined)) return text;
  return fallback ?? String(error);
}
