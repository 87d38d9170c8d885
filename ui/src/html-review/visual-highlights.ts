// Highlights inside the Visual editor's document, and the clicks on them.
import type { ReviewThread } from '../review-comments/review-types';
import { isTextAnchor } from '../review-comments/review-types';
import { locateTextAnchor } from '../review-comments/text-anchor';

export const kHighlightAttr = 'data-quor-id';
export const kPopupAttr = 'data-quor-popup';

export function kindLook(kind: string | undefined): { accent: string; fill: string } {
  if (kind === 'tag') return { accent: '#22a06b', fill: 'rgba(34,160,107,.22)' };
  if (kind === 'mention') return { accent: '#5b8def', fill: 'rgba(91,141,239,.20)' };
  return { accent: '#e8920c', fill: 'rgba(255,205,60,.42)' };
}

function unwrap(el: Element) {
  const parent = el.parentNode;
  if (!parent) return;
  while (el.firstChild) parent.insertBefore(el.firstChild, el);
  el.remove();
  parent.normalize();
}

/** Removes every highlight under `root`, leaving its contents in place. */
export function unwrapHighlights(root: ParentNode) {
  for (const el of [...root.querySelectorAll(`[${kHighlightAttr}]`)]) unwrap(el);
}

export function highlightThreads(doc: Document, root: Element, threads: readonly ReviewThread[]) {
  unwrapHighlights(root);
  const found: { id: string; kind?: string; range: Range }[] = [];
  for (const t of threads) {
    if (!isTextAnchor(t.anchor)) continue;
    const range = locateTextAnchor(t.anchor, root);
    if (range) found.push({ id: t.id, kind: t.kind, range });
  }
  // Last first, so wrapping one passage does not move the earlier ones.
  found.sort((a, b) => -a.range.compareBoundaryPoints(Range.START_TO_START, b.range));
  for (const f of found) {
    const { accent, fill } = kindLook(f.kind);
    const mark = doc.createElement('span');
    mark.setAttribute(kHighlightAttr, f.id);
    mark.setAttribute(
      'style',
      `background-color:${fill};border-radius:2px;box-shadow:inset 0 -2px 0 ${accent};cursor:pointer;transition:background-color .12s;`,
    );
    try {
      f.range.surroundContents(mark);
    } catch {
      try {
        mark.appendChild(f.range.extractContents());
        f.range.insertNode(mark);
      } catch {
        // This thread stays without a highlight.
      }
    }
  }
}

interface Bound {
  threads: readonly ReviewThread[];
  onClick: (id: string | null, x: number, y: number) => void;
}
const bound = new WeakMap<Document, Bound>();

/**
 * Tells `onClick` of every click in the editor's document (before the page's
 * own handlers): the thread of the highlight it fell in, or null. The popup
 * is the interface's to draw, outside this document, whose styles are the page's.
 */
export function bindCommentClicks(
  doc: Document,
  threads: readonly ReviewThread[],
  onClick: (id: string | null, x: number, y: number) => void,
) {
  const known = bound.get(doc);
  if (known) {
    known.threads = threads;
    known.onClick = onClick;
    return;
  }
  const state: Bound = { threads, onClick };
  bound.set(doc, state);
  doc.addEventListener(
    'click',
    (event) => {
      const mark = (event.target as Element | null)?.closest?.(`[${kHighlightAttr}]`);
      const thread = mark && state.threads.find((t) => t.id === mark.getAttribute(kHighlightAttr));
      state.onClick(thread ? thread.id : null, event.clientX, event.clientY);
    },
    true,
  );
}
