import { describe, expect, it } from 'vitest';
import { equalize, isLayoutNode, leaves, removeLeaf, splitLeaf, successorLeaf } from './layout';
import type { LayoutNode } from './tabs-store';

const row = (first: LayoutNode, second: LayoutNode, splitPercentage = 50): LayoutNode => ({
  direction: 'row',
  first,
  second,
  splitPercentage,
});
const col = (first: LayoutNode, second: LayoutNode, splitPercentage = 50): LayoutNode => ({
  direction: 'column',
  first,
  second,
  splitPercentage,
});

// a | (b over (c | d))
const tree = row('a', col('b', row('c', 'd', 30), 70), 25);

describe('split tree', () => {
  it('lists leaves depth first, first before second', () => {
    expect(leaves('a')).toEqual(['a']);
    expect(leaves(tree)).toEqual(['a', 'b', 'c', 'd']);
  });

  it.each([
    ['a leaf', 'a', 'a', row('a', 'n')],
    ['a deep leaf', tree, 'c', row('a', col('b', row(row('c', 'n'), 'd', 30), 70), 25)],
    ['an unknown leaf', tree, 'x', tree],
  ])('splits %s and keeps everything else', (_name, node, pane, expected) => {
    expect(splitLeaf(node, pane, 'row', 'n')).toEqual(expected);
  });

  it('splits in the given direction at 50', () => {
    expect(splitLeaf('a', 'a', 'column', 'n')).toEqual(col('a', 'n'));
  });

  it.each([
    ['the only leaf', 'a', 'a', null],
    ['a first child', tree, 'a', col('b', row('c', 'd', 30), 70)],
    ['a deep second child: its sibling takes the split', tree, 'd', row('a', col('b', 'c', 70), 25)],
    ['a child whose sibling is a subtree', tree, 'b', row('a', row('c', 'd', 30), 25)],
    ['an unknown leaf', tree, 'x', tree],
  ])('removes %s', (_name, node, pane, expected) => {
    expect(removeLeaf(node, pane)).toEqual(expected);
  });

  it.each([
    ['the only leaf', 'a', 'a', null],
    ['a first child whose sibling is a subtree', tree, 'a', 'b'],
    ['a deep second child', tree, 'd', 'c'],
    ['a child whose sibling is a subtree', tree, 'b', 'c'],
    ['an unknown leaf', tree, 'x', null],
  ])('gives the place of %s to the pane beside it', (_name, node, pane, expected) => {
    expect(successorLeaf(node, pane)).toBe(expected);
  });

  it('equalizes every split', () => {
    expect(equalize(tree)).toEqual(row('a', col('b', row('c', 'd'))));
    expect(equalize('a')).toBe('a');
  });

  it.each([
    ['a leaf', 'a', true],
    ['a split', tree, true],
    ['a number', 3, false],
    ['null', null, false],
    ['a split without a share', { direction: 'row', first: 'a', second: 'b' }, false],
    [
      'a split of the wrong direction',
      { direction: 'diagonal', first: 'a', second: 'b', splitPercentage: 50 },
      false,
    ],
    ['a split with a bad child', row('a', 7 as unknown as LayoutNode), false],
  ])('recognises %s as a layout: %s', (_name, value, ok) => {
    expect(isLayoutNode(value)).toBe(ok);
  });
});
