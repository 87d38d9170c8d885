import { afterEach, describe, expect, it, vi } from 'vitest';
import { encodeEmbeddedThreads } from '../review-comments/comment-json';
import { kCommentRuntime } from './comment-runtime';

const w = window as unknown as Record<string, unknown>;

afterEach(() => {
  document.body.innerHTML = '';
  delete w.__quorCommentsInit;
  delete w.__quorOpenComment;
  delete w.__quorResolve;
  delete w.__quorShowComment;
});

describe('comment runtime in a saved file', () => {
  it('highlights the quote and shows comment text as text, never as markup', () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    document.body.innerHTML =
      '<p>Hello <b>big</b> world</p>' +
      `<script type="application/json" id="quor-comments">${encodeEmbeddedThreads([
        {
          id: 't1',
          anchor: { quote: 'lo big wo' },
          kind: 'comment',
          thread: [{ author: 'Ana', text: hostile, ts: '' }],
        },
      ])}</script>`;
    let resolved = '';
    w.__quorResolve = (id: string) => (resolved = id);
    new Function(kCommentRuntime)();

    const mark = document.querySelector('[data-quor-id="t1"]')!;
    expect(mark.textContent).toBe('lo big wo');
    expect(document.querySelector('p')!.textContent).toBe('Hello big world');

    mark.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 5, clientY: 5 }));
    const popup = document.querySelector('[data-quor-popup]')!;
    expect(popup.textContent).toContain(hostile);
    expect(popup.querySelector('img')).toBeNull();

    popup.querySelector('button')!.click();
    expect(resolved).toBe('t1');
    expect(document.querySelector('[data-quor-popup]')).toBeNull();
    expect((w.__quorOpenComment as (id: string) => boolean)('missing')).toBe(false);
  });
  it('shows a tag as a pill with its label after the number sign and a blank', () => {
    document.body.innerHTML =
      '<p>fix this soon</p>' +
      `<script type="application/json" id="quor-comments">${encodeEmbeddedThreads([
        { id: 'g', anchor: { quote: 'this' }, kind: 'tag', label: 'urgent', thread: [] },
      ])}</script>`;
    new Function(kCommentRuntime)();
    const mark = document.querySelector<HTMLElement>('[data-quor-id="g"]')!;
    expect(mark.style.boxShadow).toContain('#22a06b');
    mark.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 5, clientY: 5 }));
    const popup = document.querySelector('[data-quor-popup]')!;
    expect(popup.textContent).toBe('# urgent');
    // Without a resolve hook on the page, no resolve button.
    expect(popup.querySelector('button')).toBeNull();
  });
  it('with a show hook on the page, builds no popup there and hands the hook the thread and the point', () => {
    document.body.innerHTML =
      '<p>fix this soon</p>' +
      `<script type="application/json" id="quor-comments">${encodeEmbeddedThreads([
        { id: 's', anchor: { quote: 'this' }, kind: 'comment', thread: [] },
      ])}</script>`;
    const shown: unknown[] = [];
    w.__quorShowComment = (...args: unknown[]) => shown.push(args);
    w.__quorResolve = () => {};
    new Function(kCommentRuntime)();
    const mark = document.querySelector<HTMLElement>('[data-quor-id="s"]')!;
    mark.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 7, clientY: 9 }));
    mark.scrollIntoView = () => {};
    vi.spyOn(mark, 'getBoundingClientRect').mockReturnValue({ left: 3, top: 4, bottom: 20 } as DOMRect);
    expect((w.__quorOpenComment as (id: string) => boolean)('s')).toBe(true);
    // Opened by id, the popup goes under the highlight, not over its words.
    expect(shown).toEqual([
      ['s', 7, 9],
      ['s', 3, 20],
    ]);
    expect(document.querySelector('[data-quor-popup]')).toBeNull();
  });
});
