import { describe, expect, it } from 'vitest';
import { isTooLargeToView, kViewMaxBytes } from './ViewTooLarge';

describe('the View size limit', () => {
  // Counted in UTF-8 bytes, as the file on disk is.
  it.each([
    ['exactly the limit', 'a'.repeat(kViewMaxBytes), false],
    ['one byte over', 'a'.repeat(kViewMaxBytes + 1), true],
    ['over only in bytes (two-byte letters)', '\u00e9'.repeat(kViewMaxBytes / 2 + 1), true],
    ['under in bytes though long in letters of four bytes', '\u{1F600}'.repeat(kViewMaxBytes / 4), false],
    ['empty', '', false],
  ])('%s', (_name, text, tooLarge) => {
    expect(isTooLargeToView(text)).toBe(tooLarge);
  });
});
