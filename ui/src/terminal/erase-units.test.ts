import { describe, expect, it } from 'vitest';
import { eraseUnitOf, previousUnit, type EraseUnit } from './erase-units';

// The pieces successive Backspaces take off the end of `text`, last first.
function erasedPieces(unit: EraseUnit, text: string): string[] {
  const chars = Array.from(text);
  const pieces: string[] = [];
  for (let at = chars.length; at > 0;) {
    const start = previousUnit(unit, chars, at);
    pieces.push(chars.slice(start, at).join(''));
    at = start;
  }
  return pieces;
}

describe('erase units', () => {
  // Measured by typing each text after a letter into bash 5.2, zsh 5.9 with
  // COMBINING_CHARS and fish 3.6 under C.UTF-8, one Backspace at a time.
  const cases: [string, string, string[], string[]][] = [
    // name, text, pieces in bash and zsh, pieces in fish
    ['NFD letter', 'CAFE\u0301', ['E\u0301', 'F', 'A', 'C'], ['E\u0301', 'F', 'A', 'C']],
    ['two marks on one letter', 'e\u0301\u0323', ['e\u0301\u0323'], ['e\u0301\u0323']],
    [
      'ZWJ family',
      '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}',
      ['\u{1F467}', '\u{1F469}\u200D', '\u{1F468}\u200D'],
      ['\u{1F467}', '\u{1F469}\u200D', '\u{1F468}\u200D'],
    ],
    ['emoji presentation selector', '\u2764\uFE0F', ['\u2764\uFE0F'], ['\uFE0F', '\u2764']],
    ['text presentation selector', '\u2764\uFE0E', ['\u2764\uFE0E'], ['\u2764\uFE0E']],
    ['skin tone', '\u{1F44D}\u{1F3FD}', ['\u{1F3FD}', '\u{1F44D}'], ['\u{1F44D}\u{1F3FD}']],
    ['flag', '\u{1F1EF}\u{1F1F5}', ['\u{1F1F5}', '\u{1F1EF}'], ['\u{1F1F5}', '\u{1F1EF}']],
    ['decomposed Hangul', '\u1112\u1161\u11AB', ['\u1112\u1161\u11AB'], ['\u1112\u1161\u11AB']],
    ['Thai marks', '\u0E01\u0E34\u0E4D', ['\u0E01\u0E34\u0E4D'], ['\u0E01\u0E34\u0E4D']],
    ['CJK', '日本語', ['語', '本', '日'], ['語', '本', '日']],
    ['spacing mark', '\u0915\u093E', ['\u093E', '\u0915'], ['\u093E', '\u0915']],
    [
      'soft hyphen and a format mark with a width',
      'a\u00AD\u0600',
      ['\u0600', '\u00AD', 'a'],
      ['\u0600', '\u00AD', 'a'],
    ],
    ['zero-width space', 'a\u200B', ['a\u200B'], ['a\u200B']],
  ];
  it.each(cases)('%s', (_name, text, glibc, fish) => {
    expect(erasedPieces('glibc-cluster', text)).toEqual(glibc);
    expect(erasedPieces('fish-cluster', text)).toEqual(fish);
    expect(erasedPieces('code-point', text)).toEqual(Array.from(text).reverse());
  });

  it.each([
    ['/bin/bash', 'glibc-cluster'],
    ['/usr/bin/zsh', 'glibc-cluster'],
    ['/usr/local/bin/fish', 'fish-cluster'],
    ['/bin/sh', 'code-point'],
    ['pwsh', 'code-point'],
    [null, 'code-point'],
  ] as const)('%s erases by %s', (shell, unit) => expect(eraseUnitOf(shell)).toBe(unit));
});
