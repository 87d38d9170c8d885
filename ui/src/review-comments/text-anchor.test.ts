import { describe, expect, it } from 'vitest';
import { computeTextAnchor, locateTextAnchor } from './text-anchor';

function fixture(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

function rangeOver(root: Node, start: number, end: number): Range {
  const text = root.textContent ?? '';
  expect(end).toBeLessThanOrEqual(text.length);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let offset = 0;
  for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null) {
    const next = offset + n.data.length;
    if (start >= offset && start <= next) range.setStart(n, start - offset);
    if (end >= offset && end <= next) {
      range.setEnd(n, end - offset);
      break;
    }
    offset = next;
  }
  return range;
}

describe('text anchors', () => {
  it('leaves out an empty prefix or suffix at the ends of the document', () => {
    const root = fixture('<p>Hello <b>brave</b> world</p>');
    expect(computeTextAnchor(rangeOver(root, 0, 5), root)).toEqual({
      quote: 'Hello',
      suffix: ' brave world',
    });
    expect(computeTextAnchor(rangeOver(root, 12, 17), root)).toEqual({
      quote: 'world',
      prefix: 'Hello brave ',
    });
  });

  it('keeps only 32 characters of context on each side', () => {
    const root = fixture(`<p>${'a'.repeat(50)}X${'b'.repeat(50)}</p>`);
    const anchor = computeTextAnchor(rangeOver(root, 50, 51), root);
    expect(anchor).toEqual({ quote: 'X', prefix: 'a'.repeat(32), suffix: 'b'.repeat(32) });
  });

  it('finds a quote across element boundaries and round-trips the selection', () => {
    const root = fixture('<p>one <em>two</em> three</p><p>four</p>');
    const range = rangeOver(root, 2, 10);
    const found = locateTextAnchor(computeTextAnchor(range, root), root);
    expect(found?.toString()).toBe('e two th');
  });

  it.each([
    ['the context of the second occurrence', { quote: 'cat', prefix: 'second ', suffix: ' sat' }, 1],
    ['context that fits no occurrence', { quote: 'cat', prefix: 'zzz', suffix: 'qqq' }, 0],
    ['no context at all', { quote: 'cat' }, 0],
    ['a suffix that fits the third', { quote: 'cat', suffix: ' ran' }, 2],
  ])('of three occurrences picks by %s', (_name, anchor, which) => {
    const root = fixture('<p>first cat ate. second cat sat. third cat ran.</p>');
    const text = root.textContent!;
    const starts = [...text.matchAll(/cat/g)].map((m) => m.index);
    const found = locateTextAnchor(anchor, root)!;
    const before = document.createRange();
    before.selectNodeContents(root);
    before.setEnd(found.startContainer, found.startOffset);
    expect(before.toString().length).toBe(starts[which]);
  });

  it('counts overlapping occurrences', () => {
    const root = fixture('<p>aaaa</p>');
    const found = locateTextAnchor({ quote: 'aa', prefix: 'a', suffix: 'a' }, root)!;
    expect(found.startOffset).toBe(1);
  });

  it('does not find an empty quote or one edited away', () => {
    const root = fixture('<p>text</p>');
    expect(locateTextAnchor({ quote: '' }, root)).toBeNull();
    expect(locateTextAnchor({ quote: 'gone' }, root)).toBeNull();
  });
});
