import { describe, expect, it } from 'vitest';
import { dropPosition, insertionIndex } from './drop-index';

describe('tab drop position', () => {
  it.each([
    [0, 4, 0],
    [80, 4, 0], // a remainder of exactly 80 stays on this side
    [81, 4, 1],
    [159, 4, 1],
    [160, 4, 1],
    [250, 4, 2],
    [10_000, 4, 4], // past the last tab: the end
    [-30, 4, 0],
  ])('x = %i among %i tabs inserts at %i', (x, count, index) => {
    expect(insertionIndex(x, count)).toBe(index);
  });

  it.each([
    ['the third of four to the far right goes last', 2, 4, 3],
    ['onto its own position: unchanged', 2, 2, 2],
    ['just after itself: unchanged', 2, 3, 2],
    ['to the front', 3, 0, 0],
  ])('%s', (_name, source, insertion, position) => {
    expect(dropPosition(source, insertion)).toBe(position);
  });
});
