// The split tree of a layout tab as pure functions. Leaves are pane ids; a
// split holds two subtrees and the share of `first` in percent.
import type { LayoutNode } from './tabs-store';

export type SplitDirection = 'row' | 'column';

/** The pane ids in layout order: depth first, `first` before `second`. */
export function leaves(node: LayoutNode): string[] {
  if (typeof node === 'string') return [node];
  return [...leaves(node.first), ...leaves(node.second)];
}

/** Replaces leaf `paneId` by a 50/50 split of it and `newPaneId`; the rest stays the same. */
export function splitLeaf(
  node: LayoutNode,
  paneId: string,
  direction: SplitDirection,
  newPaneId: string,
): LayoutNode {
  if (typeof node === 'string') {
    return node === paneId ? { direction, first: node, second: newPaneId, splitPercentage: 50 } : node;
  }
  return {
    ...node,
    first: splitLeaf(node.first, paneId, direction, newPaneId),
    second: splitLeaf(node.second, paneId, direction, newPaneId),
  };
}

/** The tree without leaf `paneId`: its sibling takes the parent split's place; null when nothing is left. */
export function removeLeaf(node: LayoutNode, paneId: string): LayoutNode | null {
  if (typeof node === 'string') return node === paneId ? null : node;
  if (node.first === paneId) return node.second;
  if (node.second === paneId) return node.first;
  const first = removeLeaf(node.first, paneId);
  const second = removeLeaf(node.second, paneId);
  if (first === null) return second;
  if (second === null) return first;
  return { ...node, first, second };
}

/** The pane that takes a removed pane's place: the first pane of its sibling. */
export function successorLeaf(node: LayoutNode, paneId: string): string | null {
  if (typeof node === 'string') return null;
  const firstLeaf = (n: LayoutNode): string => (typeof n === 'string' ? n : firstLeaf(n.first));
  if (node.first === paneId) return firstLeaf(node.second);
  if (node.second === paneId) return firstLeaf(node.first);
  return successorLeaf(node.first, paneId) ?? successorLeaf(node.second, paneId);
}

/** Every split at 50 percent. */
export function equalize(node: LayoutNode): LayoutNode {
  if (typeof node === 'string') return node;
  return { ...node, first: equalize(node.first), second: equalize(node.second), splitPercentage: 50 };
}

/** True for a value shaped like a layout tree (a leaf text or a split of two). */
export function isLayoutNode(value: unknown): value is LayoutNode {
  if (typeof value === 'string') return true;
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    (v.direction === 'row' || v.direction === 'column') &&
    typeof v.splitPercentage === 'number' &&
    isLayoutNode(v.first) &&
    isLayoutNode(v.second)
  );
}
