import { describe, expect, it } from 'vitest';
import { clampCursor, languageForName, languageForPath, modesForFile } from './modes';

const labels = (path: string) =>
  modesForFile(path).map((m) => (m.disabledReason === undefined ? m.label : `(${m.label})`));

describe('editor modes', () => {
  it.each([
    ['/p/docs/Canvas.MDX', ['Canvas', 'Raw', 'Diff']],
    ['/p/prototype.mdx', ['Prototype', 'Raw', 'Diff']],
    ['/p/plan.mdx', ['Plan', '(Canvas)', '(Prototype)', 'Raw', 'Diff']],
    ['/p/notes.mdx', ['Plan', 'Raw', 'Diff']],
    ['/p/index.HTML', ['View', 'HTML', 'Visual', 'Diff']],
    ['/p/readme.txt', ['Raw', 'Rendered', 'Diff']],
    ['/p/Makefile', ['Raw', 'Rendered', 'Diff']],
  ])('%s offers %j', (path, expected) => {
    expect(labels(path)).toEqual(expected);
  });

  it.each([
    ['/a/x.ts', 'typescript'],
    ['/a/x.TSX', 'tsx'],
    ['/a/x.mjs', 'javascript'],
    ['/a/x.jsonc', 'json'],
    ['/a/x.yml', 'yaml'],
    ['/a.b/Makefile', null],
    ['/a/x.txt', null],
  ])('%s is edited as %s', (path, expected) => {
    expect(languageForPath(path)).toBe(expected);
  });

  it('code blocks name languages more loosely, and the JavaScript ones always allow JSX', () => {
    expect([' TypeScript ', 'js', 'golang', 'xml', 'brainfuck', null].map(languageForName)).toEqual([
      'tsx',
      'jsx',
      'go',
      'html',
      null,
      null,
    ]);
  });

  it('a stored cursor is kept inside the document', () => {
    const lengths = [5, 0, 12];
    const len = (n: number) => lengths[n - 1] ?? 0;
    expect(clampCursor({ line: 9, ch: 40 }, 3, len)).toEqual({ line: 3, ch: 12 });
    expect(clampCursor({ line: 0, ch: 3 }, 3, len)).toEqual({ line: 1, ch: 3 });
    expect(clampCursor({ line: 2, ch: 3 }, 3, len)).toEqual({ line: 2, ch: 0 });
  });
});
