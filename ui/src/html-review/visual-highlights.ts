// Highlights and comment popups inside the Visual editor's document. Thread
// texts are only ever set as text.
import { formatReviewTime } from '../review-comments/format-time';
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

function styled<K extends keyof HTMLElementTagNameMap>(doc: Document, tag: K, css: string, text?: string) {
  const el = doc.createElement(tag);
  el.setAttribute('style', css);
  if (text !== undefined) el.textContent = text;
  return el;
}

export function buildPopup(
  doc: Document,
  thread: ReviewThread,
  onResolve?: (id: string) => void,
): HTMLElement {
  const { accent } = kindLook(thread.kind);
  const popup = styled(
    doc,
    'div',
    'position:fixed;z-index:2147483647;min-width:210px;max-width:330px;background:#fff;color:#1a1a1a;' +
      'border:1px solid rgba(0,0,0,.1);border-radius:10px;box-shadow:0 8px 28px rgba(0,0,0,.2);' +
      "font:13px/1.5 system-ui,-apple-system,'Segoe UI',sans-serif;overflow:hidden;",
  );
  popup.setAttribute(kPopupAttr, '');
  popup.setAttribute('contenteditable', 'false');
  popup.appendChild(styled(doc, 'div', `height:3px;background:${accent};`));
  const body = styled(doc, 'div', 'padding:10px 12px;');
  if (thread.kind === 'tag' || thread.kind === 'mention') {
    body.appendChild(
      styled(
        doc,
        'span',
        `display:inline-block;border-radius:999px;padding:3px 10px;font-weight:700;background:${accent}1f;color:${accent};`,
        (thread.kind === 'tag' ? '# ' : '@ ') + String(thread.label ?? ''),
      ),
    );
  } else {
    thread.thread.forEach((m, i) => {
      const row = styled(
        doc,
        'div',
        i === 0 ? '' : 'border-top:1px solid rgba(0,0,0,.07);margin-top:9px;padding-top:9px;',
      );
      const head = styled(doc, 'div', 'display:flex;align-items:center;gap:6px;');
      const author = String(m.author ?? '');
      head.appendChild(
        styled(
          doc,
          'span',
          `width:20px;height:20px;border-radius:50%;background:${accent};color:#fff;font-weight:700;font-size:10px;` +
            'display:inline-flex;align-items:center;justify-content:center;flex:none;',
          author ? author[0]!.toUpperCase() : '?',
        ),
      );
      head.appendChild(styled(doc, 'b', '', author));
      head.appendChild(
        styled(doc, 'span', 'margin-left:auto;font-size:11px;color:#8a8a8a;', formatReviewTime(m.ts)),
      );
      row.appendChild(head);
      row.appendChild(
        styled(doc, 'div', 'white-space:pre-wrap;overflow-wrap:anywhere;', String(m.text ?? '')),
      );
      body.appendChild(row);
    });
  }
  popup.appendChild(body);
  if (onResolve) {
    const footer = styled(
      doc,
      'div',
      'border-top:1px solid rgba(0,0,0,.08);padding:6px 10px;display:flex;justify-content:flex-end;',
    );
    const button = styled(
      doc,
      'button',
      'border:0;background:none;cursor:pointer;color:#22a06b;font-size:16px;',
      '✓',
    );
    button.type = 'button';
    button.title = 'Resolve';
    footer.appendChild(button);
    popup.appendChild(footer);
  }
  return popup;
}

export function placePopup(popup: HTMLElement, x: number, y: number, windowWidth: number | undefined) {
  const width = windowWidth || 900;
  popup.style.left = Math.max(6, Math.min(x, width - 340)) + 'px';
  popup.style.top = y + 10 + 'px';
}

interface Bound {
  threads: readonly ReviewThread[];
  onResolve?: (id: string) => void;
  open: HTMLElement | null;
}
const bound = new WeakMap<Document, Bound>();

export function bindCommentPopups(
  doc: Document,
  threads: readonly ReviewThread[],
  onResolve?: (id: string) => void,
) {
  const known = bound.get(doc);
  if (known) {
    known.threads = threads;
    known.onResolve = onResolve;
    return;
  }
  const state: Bound = { threads, onResolve, open: null };
  bound.set(doc, state);
  const close = () => {
    state.open?.remove();
    state.open = null;
  };
  doc.addEventListener(
    'click',
    (event) => {
      const target = event.target as Node | null;
      if (state.open && target && state.open.contains(target)) {
        const button = (target as Element).closest?.('button');
        if (button && state.open.contains(button)) {
          const id = state.open.getAttribute('data-thread');
          close();
          if (id !== null) state.onResolve?.(id);
        }
        return;
      }
      close();
      const mark = (target as Element | null)?.closest?.(`[${kHighlightAttr}]`);
      const thread = mark && state.threads.find((t) => t.id === mark.getAttribute(kHighlightAttr));
      if (!thread) return;
      const popup = buildPopup(doc, thread, state.onResolve);
      popup.setAttribute('data-thread', thread.id);
      placePopup(popup, event.clientX, event.clientY, doc.defaultView?.innerWidth);
      doc.body.appendChild(popup);
      state.open = popup;
    },
    true,
  );
}
