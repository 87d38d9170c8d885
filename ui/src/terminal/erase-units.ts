// What one Backspace (or arrow, or Delete) covers in the shell's line
// editor. Readline, and ZLE with COMBINING_CHARS, take a character of
// nonzero width together with the zero-width ones after it (combining
// marks, joiners, variation selectors), by glibc's widths; fish does the
// same by its own table, which gives VS16 a width and skin-tone modifiers
// none. Without COMBINING_CHARS ZLE shows zero-width characters as <XXXX>,
// so its line never matches the page's copy while it holds one, and any
// rule fits it. Other shells, and the terminal's own line discipline,
// erase one code point.

export type EraseUnit = 'code-point' | 'glibc-cluster' | 'fish-cluster';

/** The unit of the line editor of the shell run from `shellPath`. */
export function eraseUnitOf(shellPath: string | null): EraseUnit {
  const name = (shellPath ?? '').split('/').pop() ?? '';
  if (name === 'bash' || name === 'zsh') return 'glibc-cluster';
  if (name === 'fish') return 'fish-cluster';
  return 'code-point';
}

const kFormatOrNonspacingMark = /^[\p{Mn}\p{Me}\p{Cf}]$/u;

// Format characters glibc gives a width: the soft hyphen and the
// prepended concatenation marks.
function glibcWideFormat(code: number): boolean {
  return (
    code === 0xad ||
    (code >= 0x600 && code <= 0x605) ||
    code === 0x6dd ||
    code === 0x70f ||
    code === 0x890 ||
    code === 0x891 ||
    code === 0x8e2 ||
    code === 0x110bd ||
    code === 0x110cd
  );
}

function glibcZeroWidth(code: number): boolean {
  // Hangul medial vowels and final consonants join the syllable before.
  if ((code >= 0x1160 && code <= 0x11ff) || (code >= 0xd7b0 && code <= 0xd7ff)) return true;
  return kFormatOrNonspacingMark.test(String.fromCodePoint(code)) && !glibcWideFormat(code);
}

function zeroWidth(unit: EraseUnit, ch: string | undefined): boolean {
  if (ch === undefined || unit === 'code-point') return false;
  const code = ch.codePointAt(0) as number;
  if (unit === 'fish-cluster') {
    if (code === 0xfe0f) return false;
    if (code >= 0x1f3fb && code <= 0x1f3ff) return true;
  }
  return glibcZeroWidth(code);
}

/** The start of the unit holding `chars[at]`, or `at` itself at a unit's start. */
export function unitStart(unit: EraseUnit, chars: readonly string[], at: number): number {
  let i = Math.min(Math.max(0, at), chars.length);
  while (i > 0 && i < chars.length && zeroWidth(unit, chars[i])) i--;
  return i;
}

/** The end of the unit that ends at or after `at`. */
export function unitEnd(unit: EraseUnit, chars: readonly string[], at: number): number {
  let i = Math.min(Math.max(0, at), chars.length);
  while (i > 0 && i < chars.length && zeroWidth(unit, chars[i])) i++;
  return i;
}

/** Where one Backspace from `at` leaves the cursor (a unit boundary). */
export function previousUnit(unit: EraseUnit, chars: readonly string[], at: number): number {
  return at <= 0 ? 0 : unitStart(unit, chars, unitStart(unit, chars, at) - 1);
}

/** Where one Right arrow from `at` leaves the cursor. */
export function nextUnit(unit: EraseUnit, chars: readonly string[], at: number): number {
  return at >= chars.length ? chars.length : unitEnd(unit, chars, unitStart(unit, chars, at) + 1);
}

/** The keys between two unit boundaries `from` <= `to`. */
export function unitsBetween(unit: EraseUnit, chars: readonly string[], from: number, to: number): number {
  let count = 0;
  for (let at = from; at < to; at = nextUnit(unit, chars, at)) count++;
  return count;
}
