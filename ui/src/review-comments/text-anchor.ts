// Anchoring a thread to a quote: the quote plus a little text around it, so
// the passage can be found again after edits elsewhere in the document.
import type { TextAnchor } from './review-types';

export const kAnchorContext = 32;

export function computeTextAnchor(range: Range, root: Node, context = kAnchorContext): TextAnchor {
  const doc = root.ownerDocument ?? (root as Document);
  const quote = range.toString();
  const before = doc.createRange();
  before.selectNodeContents(root);
  before.setEnd(range.startContainer, range.startOffset);
  const after = doc.createRange();
  after.selectNodeContents(root);
  after.setStart(range.endContainer, range.endOffset);
  const prefix = before.toString().slice(-context);
  const suffix = after.toString().slice(0, context);
  const anchor: TextAnchor = { quote };
  if (prefix) anchor.prefix = prefix;
  if (suffix) anchor.suffix = suffix;
  return anchor;
}

function commonEnding(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a[a.length - 1 - n] === b[b.length - 1 - n]) n++;
  return n;
}

function commonBeginning(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n++;
  return n;
}

/** The offset in `text` of the occurrence of the quote that fits the anchor best, or -1. */
export function bestOccurrence(text: string, anchor: TextAnchor): number {
  const { quote } = anchor;
  if (!quote) return -1;
  let best = -1;
  let bestScore = -1;
  for (let at = text.indexOf(quote); at >= 0; at = text.indexOf(quote, at + 1)) {
    const score =
      (anchor.prefix ? commonEnding(text.slice(0, at), anchor.prefix) : 0) +
      (anchor.suffix ? commonBeginning(text.slice(at + quote.length), anchor.suffix) : 0);
    if (score > bestScore) {
      best = at;
      bestScore = score;
    }
  }
  return best;
}

export function locateTextAnchor(anchor: TextAnchor, root: Node): Range | null {
  if (!anchor.quote) return null;
  const doc = root.ownerDocument ?? (root as Document);
  const nodes: { node: Text; start: number; end: number }[] = [];
  let text = '';
  // Every text node counts, script and style contents included.
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const node = n as Text;
    nodes.push({ node, start: text.length, end: text.length + node.data.length });
    text += node.data;
  }
  const start = bestOccurrence(text, anchor);
  if (start < 0) return null;
  const end = start + anchor.quote.length;
  // A position on the boundary of two nodes falls in the earlier one.
  const place = (pos: number) => nodes.find((e) => pos >= e.start && pos <= e.end);
  const from = place(start);
  const to = place(end);
  if (!from || !to) return null;
  const range = doc.createRange();
  range.setStart(from.node, start - from.start);
  range.setEnd(to.node, end - to.start);
  return range;
}
