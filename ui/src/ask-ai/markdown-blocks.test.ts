import { describe, expect, it } from 'vitest';
import { appendBlocks, cutBlocks, emptyCut } from './markdown-blocks';

const parts = (text: string, min = 1) => {
  const cut = cutBlocks(text, min);
  return [...cut.blocks, cut.tail];
};

describe('cutBlocks', () => {
  it.each([
    ['paragraphs', 'a\nb\n\nc\n', ['a\nb\n\n', 'c\n']],
    [
      'blank lines in a fence stay inside it',
      '```sh\nls\n\npwd\n```\n\nnext\n',
      ['```sh\nls\n\npwd\n```\n\n', 'next\n'],
    ],
    [
      'a shorter or other fence does not close it',
      '````\n```\n~~~~\n\nx\n````\n\ny\n',
      ['````\n```\n~~~~\n\nx\n````\n\n', 'y\n'],
    ],
    ['blank lines go with the block before them', 'a\n\n\n\nb\n', ['a\n\n\n\n', 'b\n']],
    ['an open fence holds everything after it', '```\ncode\n\nmore', ['```\ncode\n\nmore']],
    ['a last line without its line feed waits', 'a\n\n#', ['a\n\n#']],
    [
      'a list item going on after a blank line stays whole',
      '- a\n\n  more\n\nb\n',
      ['- a\n\n  more\n\n', 'b\n'],
    ],
    [
      'a fence in a list item holds its blank lines, and no cut without one',
      '- x\n  ```\n  a\n\n  b\n  ```\nc\n',
      ['- x\n  ```\n  a\n\n  b\n  ```\nc\n'],
    ],
    [
      'a list marker after a blank line goes on with the list',
      '- a\n\n- b\n\nc\n',
      ['- a\n\n- b\n\n', 'c\n'],
    ],
    ['raw HTML, drawn as text that runs on, is never at a cut', 'a\n\n<div>\n\nb\n', ['a\n\n<div>\n\nb\n']],
    ['a comment holds its blank lines', '<!--\n\nx\n-->\n', ['<!--\n\nx\n-->\n']],
    ['a line of no-break spaces is no blank line', 'a\n\u00a0\nb\n', ['a\n\u00a0\nb\n']],
    ['a backtick in a backtick info string makes no fence', '``` a`b\n\nc\n', ['``` a`b\n\n', 'c\n']],
    ['a block quote goes on after a lazy line', '> a\nb\n\nc\n', ['> a\nb\n\n', 'c\n']],
    ['only a blank line comes before a cut', 'a\n\nb\n---\nc\n', ['a\n\n', 'b\n---\nc\n']],
    [
      'blocks hold at least the minimum',
      `${'x'.repeat(2047)}\n\ny\n\nz`,
      [`${'x'.repeat(2047)}\n\n`, 'y\n\nz'],
      2048,
    ],
  ] as [string, string, string[], number?][])('%s', (_, text, expected, min) =>
    expect(parts(text, min)).toEqual(expected),
  );

  it('cutting piece by piece as a stream arrives gives the cut of the whole text', () => {
    const text =
      'Intro **bold**\n\n```bash\nmake\n\nmake install\n```\n\n- a\n- b\n\n| x |\n|---|\n| 1 |\n\nend';
    for (const size of [1, 3, 7, 64]) {
      let cut = emptyCut;
      for (let n = 0; n < text.length; n += size) cut = appendBlocks(cut, text.slice(n, n + size), 8);
      expect(cut).toEqual(cutBlocks(text, 8));
    }
  });
});
