import type { JSONContent } from '@tiptap/core';
import { parseMdxBlocks, type MdxBlock } from '../markdown/mdx-blocks';
import { applyBlockPatch, formatAttribute, spliceBlocks, type BlockPatch } from './plan-blocks';
import { parsePlanMarkdown, writeBackRichText } from './plan-markdown';
import { planSchema } from './plan-schema';

const fixtures = import.meta.glob<string>('./fixtures/plans/*.mdx', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const plans = Object.entries(fixtures).flatMap(([path, text]): [string, string][] => {
  const name = path.split('/').at(-1)!;
  return [
    [name, text],
    [name + ' with CRLF', text.replace(/\n/g, '\r\n')],
  ];
});

const only = <T>(list: T[]): T => {
  expect(list).toHaveLength(1);
  return list[0]!;
};
const blockOf = (source: string) => only(parseMdxBlocks(source).blocks);

describe('plans put back together', () => {
  it.each(plans)('%s: unedited blocks give the same bytes', (_name, text) => {
    expect(spliceBlocks(parseMdxBlocks(text).blocks, text)).toBe(text);
  });

  it.each(plans)('%s: an edit of one rich-text block changes nothing outside it', (_name, text) => {
    const { blocks } = parseMdxBlocks(text);
    const index = blocks.findIndex((b) => b.type === 'rich-text');
    const block = blocks[index]!;
    const initial = planSchema.nodeFromJSON(parsePlanMarkdown(block.markdown!));
    const json = initial.toJSON() as JSONContent;
    json.content!.at(-1)!.content!.push({ type: 'text', text: ' More.' });
    const markdown = writeBackRichText(block.markdown!, initial, planSchema.nodeFromJSON(json));
    const next = blocks.slice();
    next[index] = { ...block, markdown, raw: markdown };
    const out = spliceBlocks(next, text);
    expect(out.slice(0, block.source.start)).toBe(text.slice(0, block.source.start));
    expect(out.slice(out.length - (text.length - block.source.end))).toBe(text.slice(block.source.end));
    expect(markdown).toContain('More.');
  });

  it('a form edit of a structured block leaves the rest of the plan as it was', () => {
    const text = fixtures['./fixtures/plans/rollout.mdx']!;
    const { blocks } = parseMdxBlocks(text);
    const index = blocks.findIndex((b) => b.type === 'callout');
    const next = blocks.slice();
    next[index] = applyBlockPatch(blocks[index]!, { attrs: { tone: 'risk' } });
    const out = spliceBlocks(next, text);
    const start = blocks[index]!.source.start;
    expect(out.slice(0, start)).toBe(text.slice(0, start));
    expect(out.endsWith(text.slice(blocks[index]!.source.end))).toBe(true);
  });
});

describe('structured blocks rewritten by their forms', () => {
  const callout =
    '<Callout tone="warning" title=\'Freeze\' owner={team.lead} {...rest}>\nNothing ships.\n</Callout>';

  it.each<[string, string, BlockPatch, string]>([
    [
      'choosing a tone replaces it in place and keeps every other attribute as written',
      callout,
      { attrs: { tone: 'risk' } },
      '<Callout tone="risk" title=\'Freeze\' owner={team.lead} {...rest}>\nNothing ships.\n</Callout>',
    ],
    [
      'emptying an attribute removes it',
      '<Code language="bash" id="c1">\nls\n</Code>',
      { attrs: { language: '' } },
      '<Code id="c1">\nls\n</Code>',
    ],
    [
      'a new attribute goes at the end',
      '<Callout title="T">\nx\n</Callout>',
      { attrs: { tone: 'info' } },
      '<Callout title="T" tone="info">\nx\n</Callout>',
    ],
    [
      'a new body, with the element written on its own lines',
      '<Mermaid>\n\ngraph TD; A-->B\n\n</Mermaid>',
      { children: 'graph LR; A-->C\n' },
      '<Mermaid>\ngraph LR; A-->C\n\n</Mermaid>',
    ],
    [
      'a self-closing element gets a body',
      '<Callout tone="info" />',
      { children: 'Now with text' },
      '<Callout tone="info">\nNow with text\n</Callout>',
    ],
  ])('%s', (_name, source, patch, expected) => {
    const next = applyBlockPatch(blockOf(source), patch);
    expect(next.raw).toBe(expected);
    expect(blockOf(next.raw).tag).toBe(next.tag);
  });

  it('reads back the attributes it wrote', () => {
    const next = applyBlockPatch(blockOf(callout), { attrs: { tone: 'risk' } });
    expect(next.attrs).toEqual({ tone: 'risk', title: 'Freeze' });
  });

  it.each<[unknown, string]>([
    [true, 'on'],
    [false, 'on={false}'],
    [12.5, 'on={12.5}'],
    ['say "a" & b', 'on="say &quot;a&quot; &amp; b"'],
    [['x', 1], 'on={["x",1]}'],
    [{ a: 1 }, 'on={{"a":1}}'],
    [null, 'on={null}'],
  ])('the value %j is written as %s, and reads back the same', (value, written) => {
    expect(formatAttribute('on', value)).toBe(written);
    const block: MdxBlock = blockOf('<Callout>\nx\n</Callout>');
    expect(applyBlockPatch(block, { attrs: { on: value } }).attrs).toEqual({ on: value });
  });
});
