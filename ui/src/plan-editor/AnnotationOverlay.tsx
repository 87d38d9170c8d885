// Markers of the open threads over a plan document in Review mode, and the
// popover of the one clicked. The layer lets clicks through except on its
// own parts, and sits beside the document column so its texts never count
// as document text for quotes.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ReviewAnchor, ReviewThread } from '../review-comments/review-types';
import { isLabelledKind, isTextAnchor, kindColour } from '../review-comments/review-types';
import { locateTextAnchor } from '../review-comments/text-anchor';
import { ownEntry } from '../app/own-entry';

interface Point {
  x: number;
  y: number;
}

const kGlyphs: Record<string, string> = { question: '?', decision: '★', correction: '!', annotation: '✎' };

/** The element a thread points at inside the column, for scrolling to it. */
export function anchorElement(anchor: ReviewAnchor | undefined, column: HTMLElement): Element | null {
  if (anchor === undefined) return null;
  if ('anchorKind' in anchor && anchor.anchorKind === 'visual')
    return column.querySelector('[data-node-path="' + CSS.escape(anchor.targetNodePath) + '"]');
  if ('anchorKind' in anchor && anchor.anchorKind === 'block')
    return column.querySelector('[data-block-id="' + CSS.escape(anchor.blockId) + '"]');
  if (!isTextAnchor(anchor)) return null;
  const range = locateTextAnchor(anchor, column);
  const start = range?.startContainer ?? null;
  return start instanceof Element ? start : (start?.parentElement ?? null);
}

function pointOf(anchor: ReviewAnchor | undefined, column: HTMLElement): Point | null {
  if (anchor === undefined) return null;
  const origin = column.getBoundingClientRect();
  const rel = (x: number, y: number) => ({ x: x - origin.left, y: y - origin.top });
  if ('anchorKind' in anchor && (anchor.anchorKind === 'visual' || anchor.anchorKind === 'block')) {
    const el = anchorElement(anchor, column);
    if (el === null) return null;
    const r = el.getBoundingClientRect();
    if (
      anchor.anchorKind === 'block' &&
      typeof anchor.offsetRatioX === 'number' &&
      typeof anchor.offsetRatioY === 'number'
    )
      return rel(r.left + anchor.offsetRatioX * r.width, r.top + anchor.offsetRatioY * r.height);
    return rel(r.right, r.top);
  }
  if (!isTextAnchor(anchor)) return null;
  const range = locateTextAnchor(anchor, column);
  if (range === null) return null;
  const lines = range.getClientRects();
  const last = lines.length > 0 ? lines[lines.length - 1] : null;
  if (last) return rel(last.right, last.top);
  const box = range.getBoundingClientRect();
  if (box.width > 0 || box.height > 0) return rel(box.right, box.top);
  return { x: 0, y: 0 };
}

const kPopoverWidth = 260;

function Popover({
  thread,
  at,
  width,
  onReply,
  onResolve,
  onClose,
}: {
  thread: ReviewThread;
  at: Point;
  /** The column's width: the popover is kept inside it. */
  width: number;
  onReply(id: string, text: string): void;
  onResolve(id: string): void;
  onClose(): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('');
  useEffect(() => box.current?.focus({ preventScroll: true }), [thread.id]);
  const kind = thread.kind ?? 'comment';
  const labelled = isLabelledKind(kind);
  const send = () => {
    if (text.trim() === '') return;
    onReply(thread.id, text);
    setText('');
  };
  return (
    <div
      ref={box}
      tabIndex={-1}
      className="plan-popover"
      data-testid="annotation-popover"
      style={{
        left: Math.max(0, Math.min(at.x, width - kPopoverWidth)),
        top: at.y + 16,
        width: width > 0 ? Math.min(kPopoverWidth, width) : kPopoverWidth,
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <div className="plan-popover-header">
        <span className={'plan-dot review-kind-' + kindColour(kind)} />
        <span className="plan-popover-kind">{labelled ? (thread.label ?? '') : kind}</span>
        <button type="button" onClick={() => onResolve(thread.id)}>
          Resolve
        </button>
      </div>
      {!labelled && (
        <>
          <div className="plan-popover-messages">
            {thread.thread.map((m, i) => (
              <div key={i} className="plan-popover-message">
                <div className="plan-popover-author">{m.author}</div>
                <div className="plan-popover-text">{m.text}</div>
              </div>
            ))}
          </div>
          <textarea
            data-testid="annotation-reply-input"
            value={text}
            placeholder="Reply… (Enter to send, Esc to close)"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.shiftKey) {
                e.preventDefault();
                send();
              }
            }}
          />
          <div className="plan-popover-actions">
            <button type="button" onClick={send}>
              Reply
            </button>
          </div>
        </>
      )}
    </div>
  );
}

export function AnnotationOverlay({
  column,
  threads,
  layoutKey,
  focus,
  onReply,
  onResolve,
}: {
  column: RefObject<HTMLElement | null>;
  threads: readonly ReviewThread[];
  /** Changes whenever the document's blocks were laid out anew. */
  layoutKey: string;
  focus: { id: string; request: number } | null;
  onReply(id: string, text: string): void;
  onResolve(id: string): void;
}) {
  const [points, setPoints] = useState<Record<string, Point>>({});
  const [width, setWidth] = useState(0);
  // A thread picked in the rail may be what brought the layer up.
  const [openId, setOpenId] = useState<string | null>(focus?.id ?? null);
  const [seenFocus, setSeenFocus] = useState(focus);
  if (focus !== seenFocus) {
    setSeenFocus(focus);
    if (focus !== null) setOpenId(focus.id);
  }

  useLayoutEffect(() => {
    const el = column.current;
    if (el === null) return;
    const compute = () => {
      const next: Record<string, Point> = {};
      for (const t of threads) {
        const p = pointOf(t.anchor, el);
        if (p !== null) next[t.id] = p;
      }
      setPoints(next);
      setWidth(el.clientWidth);
    };
    compute();
    const frame = requestAnimationFrame(compute);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(compute);
    observer?.observe(el);
    window.addEventListener('resize', compute);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener('resize', compute);
    };
  }, [column, threads, layoutKey]);

  const open = openId !== null ? threads.find((t) => t.id === openId) : undefined;
  const openAt = open !== undefined ? points[open.id] : undefined;
  return (
    <div className="plan-overlay" data-testid="annotation-overlay">
      {threads.map((t) => {
        const p = points[t.id];
        if (p === undefined) return null;
        const kind = t.kind ?? 'comment';
        const labelled = isLabelledKind(kind);
        return (
          // The gap before the marker gives way at the column's right edge, so a
          // marker there stays inside the column instead of widening it.
          <div key={t.id} className="plan-marker-row" style={{ top: p.y - 10 }}>
            <span className="plan-marker-gap" style={{ flexBasis: p.x + 4 }} />
            <button
              type="button"
              data-testid="annotation-marker"
              data-annotation-id={t.id}
              data-kind={kind}
              title={t.thread[0]?.text ?? kind}
              className={
                (labelled ? 'plan-marker-pill ' : 'plan-marker ') + 'review-kind-' + kindColour(kind)
              }
              onClick={(e) => {
                e.stopPropagation();
                setOpenId((id) => (id === t.id ? null : t.id));
              }}
            >
              {labelled ? (kind === 'tag' ? '#' : '@') + (t.label || '?') : (ownEntry(kGlyphs, kind) ?? '💬')}
            </button>
          </div>
        );
      })}
      {open !== undefined && openAt !== undefined && (
        <Popover
          thread={open}
          at={openAt}
          width={width}
          onReply={onReply}
          onResolve={onResolve}
          onClose={() => setOpenId(null)}
        />
      )}
    </div>
  );
}
