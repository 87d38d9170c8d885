// Where a tab dragged over the tab strip lands.

/** Width of one tab button in pixels; drop positions are computed from it. */
export const kTabWidthPx = 160;

/** The insertion index for a pointer `x` pixels from the strip's left edge, among `count` tabs. */
export function insertionIndex(x: number, count: number): number {
  const slot = Math.floor(x / kTabWidthPx);
  const index = x % kTabWidthPx > kTabWidthPx / 2 ? slot + 1 : slot;
  return Math.max(0, Math.min(index, count));
}

/** The workspace position the dragged tab at `source` moves to for insertion index `insertion`. */
export function dropPosition(source: number, insertion: number): number {
  return source < insertion ? insertion - 1 : insertion;
}
