// A thread's popup over a review surface, drawn by the interface outside the
// page's document: the page's styles cannot restyle, hide or cover it, and
// its scripts cannot press it. A page that may run scripts can still make it
// appear, so Resolve takes a press only once the popup has stood still under
// the pointer for a moment.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { formatReviewTime } from '../review-comments/format-time';
import type { ReviewThread } from '../review-comments/review-types';
import { kindLook } from './visual-highlights';
import './thread-popup.css';

export const kResolveArmMs = 500;

/** Where the popup for a click at (x, y) in a page `width` wide stands within that page. */
export function threadPopupPlace(x: number, y: number, width: number | undefined) {
  return { left: Math.max(6, Math.min(x, (width || 900) - 340)), top: y + 10 };
}

const kindName = (kind: string | undefined) =>
  kind === 'tag' ? 'Tag' : kind === 'mention' ? 'Mention' : 'Comment';

export interface ThreadPopupProps {
  thread: ReviewThread;
  /** The popup's place within the surface's box. */
  left: number;
  top: number;
  /** Move the keyboard into the popup (it was opened from outside the page). */
  takeFocus: boolean;
  /** Where the keyboard goes back to when what had it before is gone. */
  home: RefObject<HTMLElement | null>;
  onResolve?(id: string): void;
  onClose(): void;
}

export function ThreadPopup({ thread, left, top, takeFocus, home, onResolve, onClose }: ThreadPopupProps) {
  const box = useRef<HTMLDivElement>(null);
  const armedAt = useRef(Infinity);
  const pressArmed = useRef(false);
  const returnTo = useRef<Element | null>(null);
  useLayoutEffect(() => {
    armedAt.current = performance.now() + kResolveArmMs;
  }, [thread.id, left, top]);
  useEffect(() => {
    returnTo.current = document.activeElement;
    if (takeFocus) box.current?.focus();
  }, [thread.id, takeFocus]);

  const close = () => {
    const inside = box.current?.contains(document.activeElement) ?? false;
    const back = returnTo.current;
    onClose();
    if (!inside) return;
    if (back instanceof HTMLElement && back.isConnected && back !== document.body) back.focus();
    else home.current?.focus();
  };
  const armed = () => performance.now() >= armedAt.current;
  const { accent } = kindLook(thread.kind);
  const labelled = thread.kind === 'tag' || thread.kind === 'mention';
  return (
    <div
      ref={box}
      role="dialog"
      aria-label={kindName(thread.kind)}
      tabIndex={-1}
      className="review-thread-popup"
      data-testid="thread-popup"
      data-thread={thread.id}
      style={{ left, top }}
      onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        e.stopPropagation();
        close();
      }}
    >
      <div className="review-thread-popup-strip" style={{ background: accent }} />
      <div className="review-thread-popup-body">
        {labelled ? (
          <span className="review-thread-popup-pill" style={{ background: `${accent}1f`, color: accent }}>
            {(thread.kind === 'tag' ? '# ' : '@ ') + String(thread.label ?? '')}
          </span>
        ) : (
          thread.thread.map((m, i) => {
            const author = String(m.author ?? '');
            return (
              <div key={i} className="review-thread-popup-message">
                <div className="review-thread-popup-head">
                  <span className="review-thread-popup-avatar" style={{ background: accent }} aria-hidden>
                    {author ? author[0]!.toUpperCase() : '?'}
                  </span>
                  <b>{author}</b>
                  <span className="review-thread-popup-time">{formatReviewTime(m.ts)}</span>
                </div>
                <div className="review-thread-popup-text">{String(m.text ?? '')}</div>
              </div>
            );
          })
        )}
      </div>
      {onResolve && (
        <div className="review-thread-popup-footer">
          <button
            type="button"
            title="Resolve"
            aria-label="Resolve"
            onPointerDown={() => {
              pressArmed.current = armed();
            }}
            onClick={(e) => {
              // A pointer's click counts only when its press came after the wait too.
              if (!armed() || (e.detail > 0 && !pressArmed.current)) return;
              onResolve(thread.id);
              close();
            }}
          >
            ✓
          </button>
        </div>
      )}
    </div>
  );
}
