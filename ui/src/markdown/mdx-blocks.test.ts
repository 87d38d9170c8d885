import { describe, expect, it } from 'vitest';
import { parseMdxBlocks } from './mdx-blocks';
import { designDocument, parseKit } from './wireframe';

const summary = (source: string) => parseMdxBlocks(source).blocks.map((b) => [b.id, b.type, b.raw] as const);

describe('parseMdxBlocks', () => {
  it('skips front matter and starts the first block after it', () => {
    const source = '---\ntitle: Plan\n---\n\n# Goal\n\nShip it.\n';
    const { blocks } = parseMdxBlocks(source);
    expect(blocks.map((b) => [b.id, b.type])).toEqual([['rich-1', 'rich-text']]);
    expect(blocks[0]?.source.start).toBe(source.indexOf('# Goal'));
    expect(blocks[0]?.markdown).toBe('# Goal\n\nShip it.');
  });

  it('cuts structured elements apart, with a rich-text block only where text stands between them', () => {
    const apart = '<Callout tone="risk">\nA\n</Callout>\n\n<Checklist items={[]} />\n';
    expect(summary(apart).map(([id, type]) => [id, type])).toEqual([
      ['Callout-0', 'callout'],
      ['Checklist-' + String(apart.indexOf('<Checklist')), 'checklist'],
    ]);
    const between = '<Callout>\nA\n</Callout>\n\nSome words and an <Btn /> inline.\n\n<Table id="t1" />\n';
    expect(summary(between)).toEqual([
      ['Callout-0', 'callout', '<Callout>\nA\n</Callout>'],
      ['rich-2', 'rich-text', 'Some words and an <Btn /> inline.'],
      ['t1', 'table', '<Table id="t1" />'],
    ]);
  });

  it('ids without an id attribute follow the offset; unregistered tags fall back', () => {
    expect(summary('\n\n<Widget a="1" />')).toEqual([['Widget-2', 'fallback', '<Widget a="1" />']]);
  });

  it('gives the children text from the first child to the last', () => {
    const [block] = parseMdxBlocks('<Code language="ts">\nconst a = 1;\n</Code>').blocks;
    expect(block?.children).toBe('const a = 1;');
    expect(block?.attrs).toEqual({ language: 'ts' });
  });

  it.each([
    ['bare', 'flag', true],
    ['text', 'a="x"', 'x'],
    ['number', 'a={42}', 42],
    ['negative number', 'a={-3}', -3],
    ['template without placeholders', 'a={`hi`}', 'hi'],
    ['list of lists', "a={[['a', 'b']]}", [['a', 'b']]],
    ['list dropping what cannot be read', 'a={[1, foo, "x"]}', [1, 'x']],
    ['object', "a={{ html: '<b/>', 'css': '', n: 1 }}", { html: '<b/>', css: '', n: 1 }],
    ['literal null through JSON', 'a={null}', null],
  ])('evaluates a %s attribute statically', (_name, attr, expected) => {
    const attrs = parseMdxBlocks(`<Table ${attr} />`).blocks[0]?.attrs ?? {};
    expect(Object.values(attrs)[0]).toEqual(expected);
  });

  it.each([
    ['a variable', 'a={columns}'],
    ['a call', 'a={load()}'],
    ['an object with a computed key', 'a={{ [k]: 1 }}'],
    ['undefined', 'a={undefined}'],
  ])('leaves out %s', (_name, attr) => {
    expect(parseMdxBlocks(`<Table ${attr} />`).blocks[0]?.attrs).toEqual({});
  });

  it('throws the parser error for source it cannot read', () => {
    expect(() => parseMdxBlocks('<Callout>\n')).toThrow();
  });
});

describe('wireframe kit', () => {
  it('paths count same-tag siblings, use ids, and see through paragraphs', () => {
    const kit = parseKit(
      '<Screen id="main">\n  <Card title="A" />\n  <Card>Second</Card>\n\nPress <Btn label="Go" /> now\n</Screen>',
    );
    const screen = kit[0];
    expect(screen?.targetNodePath).toBe('Screen#main');
    expect(screen?.children.map((c) => [c.tag, c.targetNodePath, c.text])).toEqual([
      ['Card', 'Screen#main/Card[0]', undefined],
      ['Card', 'Screen#main/Card[1]', 'Second'],
      ['Btn', 'Screen#main/Btn[0]', undefined],
    ]);
    expect(screen?.children[2]?.attrs).toEqual({ label: 'Go' });
  });

  it('the design document forbids scripts and every outside load', () => {
    const doc = designDocument('<p>x</p><script>alert(1)</script>');
    expect(doc).toContain(
      `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:">`,
    );
    expect(doc.startsWith('<!doctype html>')).toBe(true);
    expect(doc).toContain('<script>alert(1)</script>');
  });

  it('the design document keeps the body but nothing that loads from off the machine', () => {
    const doc = designDocument(
      '<img src="https://e.org/t.png" alt="t"><img src="data:image/png;base64,AA=="><div style="background:url(//e.org/x)">x</div>',
    );
    expect(doc).toContain('<img alt="t">');
    expect(doc).toContain('<img src="data:image/png;base64,AA==">');
    expect(doc).not.toContain('e.org');
  });
});
