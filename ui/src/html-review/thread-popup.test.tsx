import { render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ReviewThread } from '../review-comments/review-types';
import { ThreadPopup, threadPopupPlace } from './ThreadPopup';

const popupOf = (thread: ReviewThread, onResolve?: (id: string) => void) =>
  render(
    <ThreadPopup
      thread={thread}
      left={0}
      top={0}
      takeFocus={false}
      home={createRef()}
      onResolve={onResolve}
      onClose={() => {}}
    />,
  );

describe("a thread's popup drawn by the interface", () => {
  it('shows each message as text, never as markup, with its author', () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    popupOf({
      id: 'h',
      anchor: { quote: 'q' },
      kind: 'comment',
      thread: [
        { author: 'eve', text: hostile, ts: '' },
        { author: '', text: 'second', ts: '' },
      ],
    });
    const dialog = screen.getByRole('dialog', { name: 'Comment' });
    expect(dialog.querySelector('img')).toBeNull();
    expect(dialog.textContent).toBe(`Eeve${hostile}?second`);
    // Without a resolve, no button.
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    ['tag', '# urgent', 'Tag'],
    ['mention', '@ dana', 'Mention'],
  ])('shows a %s as a pill', (kind, text, name) => {
    popupOf({ id: 'g', anchor: { quote: 'q' }, kind, label: text.slice(2), thread: [] }, vi.fn());
    expect(screen.getByRole('dialog', { name }).textContent).toBe(`${text}✓`);
  });

  it.each([
    ['a click', 40, 50, 600, { left: 40, top: 60 }],
    ['a click near the left edge', -3, 0, 600, { left: 6, top: 10 }],
    ['a click near the right edge', 590, 0, 600, { left: 260, top: 10 }],
    ['a page that gives no width', 800, 0, 0, { left: 560, top: 10 }],
  ])('stands where the saved runtime puts it: %s', (_name, x, y, width, place) => {
    expect(threadPopupPlace(x, y, width)).toEqual(place);
  });
});
