// The one rule for text that reaches a shell as if typed (an AI suggestion,
// a recorded command, an accepted completion, a paste): a control character, C0, DEL
// or C1 (U+009B is a CSI of its own), would run or edit the line without the
// user seeing it.

// eslint-disable-next-line no-control-regex
const kControl = /[\u0000-\u001f\u007f-\u009f]/g;

/** Whether `text` holds a control character other than those in `allowed`. */
function holdsControl(text: string, allowed = ''): boolean {
  return Array.from(text.matchAll(kControl)).some((m) => !allowed.includes(m[0]));
}

/** The text with every control character other than those in `allowed` left out. */
export function withoutControls(text: string, allowed = ''): string {
  return text.replace(kControl, (ch) => (allowed.includes(ch) ? ch : ''));
}

// A bracketed-paste marker, in its 7-bit and its C1 form.
// eslint-disable-next-line no-control-regex
const kPasteMarker = /(?:\u001b\[|\u009b)20[01]~/g;

/**
 * Text the user hands a pane (a paste, a drop, a recorded command): its own
 * bracketed-paste markers left out whole, so none can end the paste early,
 * then every control character but tab, line feed and carriage return, so
 * none acts as a key. What is left holds no ESC and no C1 character, so no
 * marker can form again; line breaks stay for the paste to bracket or send.
 */
export function pasteableText(text: string): string {
  return withoutControls(text.replace(kPasteMarker, ''), '\t\n\r');
}

/**
 * The text as it may be typed into a shell, or null when it holds a control
 * character. A tab becomes a blank so it cannot trigger completion.
 */
export function shellSafeText(text: string): string | null {
  const spaced = text.replace(/\t/g, ' ');
  return holdsControl(spaced) ? null : spaced;
}

/** The text with each control character shown as U+FFFD, for display only. */
export function showControls(text: string): string {
  return text.replace(kControl, '\ufffd');
}
