// The store keeps a two-way split tree; the mosaic draws n-way splits.
import { convertLegacyToNary, type MosaicNode } from 'react-mosaic-component';
import type { LayoutNode } from './tabs-store';

export function toMosaic(layout: LayoutNode): MosaicNode<string> {
  return convertLegacyToNary(layout) as MosaicNode<string>;
}

/** Back to two-way splits; an n-way split becomes a chain whose shares add up the same. */
export function fromMosaic(node: MosaicNode<string> | null): LayoutNode | null {
  if (node === null) return null;
  if (typeof node === 'string') return node;
  if (node.type !== 'split') {
    // Tab groups are never created here; keep their first leaf.
    return fromMosaic(node.tabs[0] ?? null);
  }
  const children = node.children.map(fromMosaic).filter((c): c is LayoutNode => c !== null);
  const shares = node.splitPercentages ?? children.map(() => 100 / Math.max(children.length, 1));
  const chain = (from: number): LayoutNode | null => {
    const head = children[from];
    if (head === undefined) return null;
    const rest = chain(from + 1);
    if (rest === null) return head;
    const total = shares.slice(from).reduce((a, b) => a + b, 0);
    const share = total > 0 ? ((shares[from] ?? 0) / total) * 100 : 50;
    return { direction: node.direction, first: head, second: rest, splitPercentage: share };
  };
  return chain(0);
}
