import type { JSONContent } from '@tiptap/core';
import { drawnMarkdown } from '../markdown/markdown-rules';
import {
  isLosslessRichText,
  parsePlanMarkdown,
  serializePlanMarkdown,
  writeBackRichText,
} from './plan-markdown';
import { planSchema } from './plan-schema';

const rewrite = (md: string) => serializePlanMarkdown(parsePlanMarkdown(md));
const node = (json: JSONContent) => planSchema.nodeFromJSON(json);

describe('writing markdown from the editor', () => {
  it.each([
    ['soft breaks become blanks', 'one\ntwo\nthree', 'one two three'],
    ['underscore emphasis becomes asterisks', '_a_ and __b__', '*a* and **b**'],
    ['asterisk bullets become hyphens, a tight list stays tight', '* a\n* b', '- a\n- b'],
    ['plus bullets, a loose list stays loose', '+ a\n\n+ b', '- a\n\n- b'],
    ['a tight list inside a loose one', '- a\n\n- b\n  * c\n  * d', '- a\n\n- b\n\n  - c\n  - d'],
    [
      'task marks stay marks, in a list mixed with plain items',
      '* [ ] a\n* [X] b\n* c',
      '- [ ] a\n- [x] b\n- c',
    ],
    ['an escaped mark stays text', '- \\[ ] a', '- \\[ \\] a'],
    ['a mark with nothing after it is text', '- [ ]', '- \\[ \\]'],
    ['an ordered list starting at 0', '0. a\n1. b', '0. a\n1. b'],
    ['an ordered list starting at 7', '7) a\n8) b', '7. a\n8. b'],
    ['setext heading', 'Title\n=====', '# Title'],
    ['ordered list 9 to 11 lines up its numbers', '9. a\n   more\n10. b\n11. c', ' 9. a more\n10. b\n11. c'],
    ['continuation lines of a wide list', '9. a\n\n   para\n10. b', ' 9. a\n\n    para\n\n10. b'],
    ['code span holding backticks', 'x ``a`b`` y', 'x `` a`b `` y'],
    ['hard break', 'a  \nb', 'a\\\nb'],
    ['edge blanks move out of marks', '** bold **x', '\\*\\* bold \\*\\*x'],
    ['image with title', '![An *image*](pic.png "The title")', '![An image](pic.png "The title")'],
    ['link with title', '[go](https://example.org "T")', '[go](https://example.org "T")'],
    ['fenced code keeps its text unescaped', '~~~js\nconst a = *b*;\n~~~', '```js\nconst a = *b*;\n```'],
    ['indented code becomes fenced', '    code *x*', '```\ncode *x*\n```'],
    ['quote', '> a\n> b\n>\n> c', '> a b\n>\n> c'],
    ['thematic break', '***', '---'],
    ['MDX openers in text are escaped', 'a < b and {c}', 'a \\< b and \\{c}'],
  ])('%s', (_name, input, output) => {
    expect(rewrite(input)).toBe(output);
  });

  it('writes a hard break only before further inline content', () => {
    const doc = node({
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: 'a' },
            { type: 'hardBreak' },
            { type: 'text', text: 'b' },
            { type: 'hardBreak' },
            { type: 'hardBreak' },
          ],
        },
      ],
    });
    expect(serializePlanMarkdown(doc)).toBe('a\\\nb');
  });
});

describe('which blocks the editor may take', () => {
  it.each([
    [
      'plain prose, lists, code, quotes',
      '# T\n\nSome *text* and `code`.\n\n- a\n- b\n\n> q\n\n```ts\nx\n```',
      true,
    ],
    ['an image in a paragraph', 'Look: ![pic](a.png) here', true],
    ['a GFM table', '| a | b |\n|---|---|\n| 1 | 2 |', false],
    ['strikethrough', 'was ~~old~~ new', false],
    ['raw HTML', 'a <b>bold</b> word', false],
    ['a link definition', '[x][ref]\n\n[ref]: https://example.org', false],
    ['a footnote', 'text[^1]\n\n[^1]: note', false],
    ['a fence holding a line of three backticks', '````\n```\n````', false],
    ['two lists that would merge when written', '- a\n\n* b', false],
    ['emphasis nested in emphasis', '*foo *bar**', false],
    ['a link with no text', 'See [](./target.md) here', false],
    ['a hard break written as a backslash', 'a\\\nb', true],
    ['combining marks and shell-like text', 'Cafe\u0301 [x](a;touch%20P) $(rm -rf x) `x;y`', true],
    [
      'a list nested deeper than a plan has',
      Array.from({ length: 30 }, (_, i) => '  '.repeat(i) + '- x').join('\n'),
      false,
    ],
    [
      'a list nested a few levels',
      Array.from({ length: 6 }, (_, i) => '  '.repeat(i) + '- x').join('\n'),
      true,
    ],
  ])('%s', (_name, md, editable) => {
    expect(isLosslessRichText(md)).toBe(editable);
  });
});

/** The document of `md` with `edit` applied to the JSON of its top-level node `index`. */
function edited(md: string, index: number, edit: (n: JSONContent) => void) {
  const initial = node(parsePlanMarkdown(md));
  const json = initial.toJSON() as JSONContent;
  edit(json.content![index]!);
  return { initial, current: node(json) };
}

/** The part of `before` that `after` replaced: [start, end) in `before`. */
function changedSpan(before: string, after: string) {
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let end = 0;
  while (
    end < before.length - start &&
    end < after.length - start &&
    before[before.length - 1 - end] === after[after.length - 1 - end]
  )
    end++;
  return before.slice(start, before.length - end);
}

const prepend = (n: JSONContent) => n.content!.unshift({ type: 'text', text: 'Edited ' });

describe('an edit keeps the bytes it did not touch', () => {
  const block = [
    'Intro written',
    'over two lines, with _style_.',
    '',
    '* tight',
    '* list',
    '',
    '',
    'Setext',
    '------',
    '',
    '    indented code',
  ].join('\n');

  it('rewrites only the changed top-level node', () => {
    const { initial, current } = edited(block, 2, prepend);
    expect(writeBackRichText(block, initial, current)).toBe(
      block.replace('Setext\n------', '## Edited Setext'),
    );
  });

  it('gives the original text back when nothing changed', () => {
    const { initial, current } = edited(block, 0, () => {});
    expect(writeBackRichText(block, initial, current)).toBe(block);
  });

  it('normalises the edited node itself', () => {
    const { initial, current } = edited(block, 0, prepend);
    expect(writeBackRichText(block, initial, current)).toBe(
      'Edited Intro written over two lines, with *style*.' + block.slice(block.indexOf('\n\n* tight')),
    );
  });

  it('keeps CRLF line ends, in the edited node too', () => {
    const crlf = block.replace(/\n/g, '\r\n');
    const { initial, current } = edited(crlf, 1, (n) => n.content!.push(n.content![0]!));
    const out = writeBackRichText(crlf, initial, current);
    expect(out.replace(/\r\n/g, '')).not.toContain('\n');
    expect(out).toContain('- tight\r\n- list\r\n- tight');
    expect(out.startsWith(crlf.slice(0, crlf.indexOf('* tight')))).toBe(true);
    expect(out.endsWith(crlf.slice(crlf.indexOf('\r\n\r\n\r\nSetext')))).toBe(true);
  });

  it.each([
    ['inserted at the start', (c: JSONContent[]) => c.unshift({ type: 'horizontalRule' }), '---\n\n' + block],
    [
      'inserted in the middle',
      (c: JSONContent[]) => c.splice(1, 0, { type: 'horizontalRule' }),
      block.replace('\n\n* tight', '\n\n---\n\n* tight'),
    ],
    ['removed at the start', (c: JSONContent[]) => c.shift(), block.slice(block.indexOf('* tight'))],
    ['removed at the end', (c: JSONContent[]) => c.pop(), block.slice(0, block.indexOf('\n\n    indented'))],
  ])('a node %s', (_name, change, expected) => {
    const initial = node(parsePlanMarkdown(block));
    const json = initial.toJSON() as JSONContent;
    change(json.content!);
    expect(writeBackRichText(block, initial, node(json))).toBe(expected);
  });
});

describe('a corpus of real markdown files', () => {
  const files = Object.entries(
    import.meta.glob<string>('./fixtures/corpus/*.md', { query: '?raw', import: 'default', eager: true }),
  ).map(([path, text]) => [path.split('/').at(-1)!, text] as [string, string]);

  it.each(files)('%s: editing any one paragraph changes bytes inside that paragraph only', (_name, text) => {
    const initial = node(parsePlanMarkdown(text));
    let paragraphs = 0;
    initial.forEach((child, _offset, index) => {
      if (child.type.name !== 'paragraph' || child.firstChild?.isText !== true) return;
      paragraphs++;
      const { current } = edited(text, index, prepend);
      const out = writeBackRichText(text, initial, current);
      expect(JSON.stringify(parsePlanMarkdown(out))).toBe(
        JSON.stringify(parsePlanMarkdown(serializePlanMarkdown(current))),
      );
      const replaced = changedSpan(text, out);
      // A paragraph has no blank line in it: the change stayed inside one.
      expect(replaced).not.toMatch(/\n[ \t]*\n/);
    });
    expect(paragraphs).toBeGreaterThan(0);
  });

  it.each(files)('%s: no edit gives the same bytes', (_name, text) => {
    const initial = node(parsePlanMarkdown(text));
    expect(writeBackRichText(text, initial, initial)).toBe(text);
  });
});

/** `json` with the first `from` in its text turned into `to`. */
function replaceWord(json: JSONContent, from: string, to: string): boolean {
  if (typeof json.text === 'string' && json.text.includes(from)) {
    json.text = json.text.replace(from, to);
    return true;
  }
  return (json.content ?? []).some((c) => replaceWord(c, from, to));
}

describe('one word edited in a block the editor takes', () => {
  const before = 'Intro written\nover _two_ lines.\n\n';
  const after = '\n\nThe end.\n\n* an untouched\n* tight list\n\n0. and a list from zero';
  // Each case is either left to the source editor or, with one word changed
  // in the editor, written back drawn as the source with that word changed.
  it.each([
    ['a task list', '- [ ] Write the parser\n- [x] Ship it', 'parser', 'parsers', true],
    ['a loose ordered task list', '1. [x] one\n\n2. [ ] two\n\n   more', 'two', 'deux', true],
    ['a task mark on the line after', '- [ ]\n  Write the parser', 'parser', 'parsers', false],
    ['a tight list', '- one\n- two\n- three', 'two', 'deux', true],
    ['a loose list', '- one\n\n- two', 'two', 'deux', true],
    ['a list from 0', '0. zero\n1. one', 'one', 'uno', true],
    ['a list from 7', '7) seven\n8) eight\n\n   more', 'seven', 'sieben', true],
    ['a tight list in a loose one', '1. a\n\n2. b\n   - c\n   - d', 'd', 'dd', true],
    ['nested emphasis', '*foo *bar** and more', 'more', 'less', false],
    ['a link with no text', '[](./target.md) and more', 'more', 'less', false],
  ])('%s', (_name, part, from, to, offered) => {
    const md = before + part + after;
    expect(isLosslessRichText(part)).toBe(offered);
    expect(isLosslessRichText(md)).toBe(offered);
    if (!offered) return;
    const initial = node(parsePlanMarkdown(md));
    const json = initial.toJSON() as JSONContent;
    expect(replaceWord(json.content![1]!, from, to)).toBe(true);
    const out = writeBackRichText(md, initial, node(json));
    expect(drawnMarkdown(out)).toBe(drawnMarkdown(md.replace(part, part.replace(from, to))));
    expect(out.startsWith(before)).toBe(true);
    expect(out.endsWith(after)).toBe(true);
  });
});
