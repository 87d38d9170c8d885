// The name review messages are signed with.
export const kFallbackAuthor = 'You';

export function chooseAuthor(
  displayName: string | null | undefined,
  userName: string | null | undefined,
): string {
  const display = (displayName ?? '').trim();
  if (display) return display;
  const user = (userName ?? '').trim();
  return user || kFallbackAuthor;
}
