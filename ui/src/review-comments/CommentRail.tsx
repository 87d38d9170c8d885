// The column of review threads beside a document.
import { useLayoutEffect, useState, type MutableRefObject } from 'react';
import { formatReviewTime } from './format-time';
import type { ReviewThread } from './review-types';
import { isLabelledKind, kindColour } from './review-types';
import './review-comments.css';

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

function cardTitle(t: ReviewThread): string {
  const kind = t.kind ?? 'comment';
  if (kind === 'tag') return `#${t.label ?? ''}`;
  if (kind === 'mention') return `@${t.label ?? ''}`;
  if (kind === 'comment') return t.thread[0]?.author ?? '';
  return capitalised(kind);
}

function avatarLetter(t: ReviewThread): string {
  const kind = t.kind ?? 'comment';
  const source = isLabelledKind(kind) ? t.label : kind === 'comment' ? t.thread[0]?.author : kind;
  return (source ?? '').charAt(0).toUpperCase() || '?';
}

// Below this width of the surface the rail would squeeze the document into
// a sliver: it starts collapsed and opens over the document instead.
const kNarrowSurface = 560;

/** Whether the element is narrower than kNarrowSurface; unknown (hidden, unmeasured) counts as wide. */
function useNarrow(element: HTMLElement | null): boolean {
  const [narrow, setNarrow] = useState(false);
  useLayoutEffect(() => {
    if (element === null || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const width = element.clientWidth;
      if (width > 0) setNarrow(width < kNarrowSurface);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return narrow;
}

export interface CommentRailProps {
  threads: readonly ReviewThread[];
  onResolve(id: string): void;
  onSelect(id: string): void;
  /** Set to what takes the keyboard for the rail as a whole: the list, or the button that shows it. */
  homeRef?: MutableRefObject<HTMLElement | null>;
}

export function CommentRail({ threads, onResolve, onSelect, homeRef }: CommentRailProps) {
  // The user's own choice, once made, holds at any width.
  const [chosen, setExpanded] = useState<boolean | null>(null);
  const [surface, setSurface] = useState<HTMLElement | null>(null);
  const narrow = useNarrow(surface);
  const expanded = chosen ?? !narrow;
  const drawer = expanded && narrow;
  const place = (el: HTMLElement | null) => {
    if (el !== null) setSurface(el.parentElement);
  };
  const homeAt = (el: HTMLElement | null) => {
    if (homeRef) homeRef.current = el;
  };
  if (!expanded)
    return (
      <div ref={place} className="review-rail review-rail-collapsed" data-testid="comment-rail-collapsed">
        <button ref={homeAt} type="button" title="Show comments" onClick={() => setExpanded(true)}>
          <span aria-hidden>💬</span> {threads.length}
        </button>
      </div>
    );
  // Over the document the drawer would hide the thread it opens.
  const select = (id: string) => {
    if (drawer) setExpanded(false);
    onSelect(id);
  };
  const rail = (
    <aside
      ref={(el) => {
        place(el);
        homeAt(el);
      }}
      tabIndex={-1}
      aria-label="Comments"
      className={drawer ? 'review-rail review-rail-drawer' : 'review-rail'}
      data-testid="comment-rail"
    >
      <header className="review-rail-header">
        <span>Comments</span>
        <span className="review-rail-count">{threads.length}</span>
        <button type="button" title="Hide comments" onClick={() => setExpanded(false)}>
          ›
        </button>
      </header>
      {threads.length === 0 ? (
        <p className="review-rail-empty">
          Right-click anywhere in the document to add a comment or annotation. Select text first to anchor it
          to a specific quote.
        </p>
      ) : (
        <ul className="review-rail-list">
          {threads.map((t) => {
            const labelled = isLabelledKind(t.kind);
            const first = t.thread[0];
            const replies = t.thread.length - 1;
            const resolved = t.status === 'resolved';
            return (
              <li key={t.id}>
                <div
                  role="button"
                  tabIndex={0}
                  className="review-card"
                  data-comment-id={t.id}
                  data-kind={t.kind ?? 'comment'}
                  data-status={t.status ?? 'open'}
                  onClick={() => select(t.id)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') select(t.id);
                  }}
                >
                  <span className={`review-avatar review-kind-${kindColour(t.kind)}`}>{avatarLetter(t)}</span>
                  <span className="review-card-body">
                    <span className="review-card-title">
                      {cardTitle(t)}
                      {!labelled && first && (
                        <span className="review-card-time">{formatReviewTime(first.ts)}</span>
                      )}
                      {resolved && <span className="review-badge">Resolved</span>}
                    </span>
                    {!labelled && first && <span className="review-card-text">{first.text}</span>}
                    {replies > 0 && (
                      <span className="review-card-replies">
                        {replies} {replies === 1 ? 'reply' : 'replies'}
                      </span>
                    )}
                  </span>
                  <button
                    type="button"
                    className="review-resolve"
                    title={resolved ? 'resolved' : 'resolve = delete'}
                    onClick={(e) => {
                      e.stopPropagation();
                      onResolve(t.id);
                    }}
                  >
                    ✓
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </aside>
  );
  if (!drawer) return rail;
  // The collapsed rail's room stays taken, so the document does not reflow under the drawer.
  return (
    <>
      <div className="review-rail review-rail-collapsed" aria-hidden />
      {rail}
    </>
  );
}
