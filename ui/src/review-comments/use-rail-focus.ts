// Where the keyboard goes when a thread it was on is resolved: its card and
// the popup that showed it are gone after the render, so the next card (else
// the one before, else the rail) takes it once the list no longer holds it.
import { useEffect, useRef } from 'react';
import type { ReviewThread } from './review-types';

export function useRailFocus(threads: readonly ReviewThread[]) {
  const rail = useRef<HTMLElement | null>(null);
  const pending = useRef<{ gone: string; to: string | undefined } | null>(null);
  useEffect(() => {
    const p = pending.current;
    if (p === null || threads.some((t) => t.id === p.gone)) return;
    pending.current = null;
    const root = rail.current;
    // Only a keyboard that was dropped: one the user has put elsewhere stays.
    const active = document.activeElement;
    if (root === null || (active !== null && active !== document.body)) return;
    const card = [...root.querySelectorAll<HTMLElement>('[data-comment-id]')].find(
      (el) => el.getAttribute('data-comment-id') === p.to,
    );
    (card ?? root).focus();
  }, [threads]);
  /** Called just before the thread is removed. */
  const resolving = (id: string) => {
    const i = threads.findIndex((t) => t.id === id);
    pending.current = { gone: id, to: (threads[i + 1] ?? threads[i - 1])?.id };
  };
  return { rail, resolving };
}
