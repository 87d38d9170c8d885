import { describe, expect, it } from 'vitest';
import { fromMosaic, toMosaic } from './mosaic-tree';
import type { LayoutNode } from './tabs-store';

describe('mosaic tree', () => {
  const tree: LayoutNode = {
    direction: 'row',
    first: 'a',
    second: { direction: 'column', first: 'b', second: 'c', splitPercentage: 30 },
    splitPercentage: 40,
  };

  it('comes back unchanged from the mosaic form', () => {
    expect(fromMosaic(toMosaic(tree))).toEqual(tree);
    expect(fromMosaic(toMosaic('a'))).toBe('a');
    expect(fromMosaic(null)).toBeNull();
  });

  it('turns a three-way split into a chain with the same shares', () => {
    expect(
      fromMosaic({
        type: 'split',
        direction: 'row',
        children: ['a', 'b', 'c'],
        splitPercentages: [20, 40, 40],
      }),
    ).toEqual({
      direction: 'row',
      first: 'a',
      second: { direction: 'row', first: 'b', second: 'c', splitPercentage: 50 },
      splitPercentage: 20,
    });
  });
});
