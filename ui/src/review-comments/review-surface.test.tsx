import { act, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { htmlCommentAdapter } from '../html-review/comment-layer';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useSettingsStore } from '../settings/settings-store';
import { installFakeBridge } from '../test/installFake';
import { CommentRail } from './CommentRail';
import type { AsyncReviewAdapter, ReviewAdapter, ReviewLoadResult } from './review-adapter';
import { useReviewStore } from './review-store';
import type { ReviewThread } from './review-types';
import { useReviewThreads } from './use-review-threads';

const page = '<html><body><p>Hello world</p></body></html>';

beforeEach(() => {
  useReviewStore.setState({ byFile: {}, corrupt: {} });
  useSettingsStore.setState({ reviewDisplayName: '' });
});

describe('review hook', () => {
  it('signs with the user name, writes the layer into the buffer and does not re-read its own text', async () => {
    installFakeBridge().answer('get_username', ' bob ');
    useEditorBuffersStore.getState().openBuffer('/a.html', page);
    const { result, rerender } = renderHook(
      ({ text }) => useReviewThreads('/a.html', text, htmlCommentAdapter),
      {
        initialProps: { text: page },
      },
    );
    await waitFor(() => expect(result.current.author).toBe('bob'));
    act(() => result.current.addThread('comment', { quote: 'world' }, '   '));
    expect(result.current.threads).toEqual([]);
    act(() => result.current.addThread('comment', { quote: 'world' }, ' Nice '));
    const buffer = useEditorBuffersStore.getState().buffers.find((b) => b.path === '/a.html')!;
    expect(buffer.dirty).toBe(true);
    expect(htmlCommentAdapter.load('/a.html', buffer.content).threads[0]!.thread[0]).toMatchObject({
      author: 'bob',
      text: 'Nice',
    });
    rerender({ text: buffer.content });
    expect(result.current.threads).toHaveLength(1);
    act(() => result.current.remove(result.current.threads[0]!.id));
    expect(result.current.threads).toEqual([]);
  });

  it('keeps a resolved thread where the document keeps them, and holds actions on a corrupt file', async () => {
    installFakeBridge().answer('get_username', '');
    const stored: ReviewThread[][] = [];
    const keeping: ReviewAdapter = {
      resolveMode: 'markResolved',
      load: (_p, text) =>
        text === 'bad'
          ? { threads: [], corrupt: true, message: 'unreadable' }
          : { threads: [{ id: 'a', thread: [] }], corrupt: false },
      persist: (_p, _c, threads) => {
        stored.push([...threads]);
        return {};
      },
    };
    const { result, rerender } = renderHook(({ text }) => useReviewThreads('/p.mdx', text, keeping), {
      initialProps: { text: 'good' },
    });
    await waitFor(() => expect(result.current.author).toBe('You'));
    act(() => result.current.remove('a'));
    expect(result.current.threads).toEqual([{ id: 'a', thread: [], status: 'resolved' }]);
    rerender({ text: 'bad' });
    expect(result.current.corruptMessage).toBe('unreadable');
    act(() => result.current.addThread('comment', undefined, 'x'));
    expect(stored).toHaveLength(1);
  });
});

describe('review hook while threads load', () => {
  it('keeps a comment added before the threads are read and stores it with them', async () => {
    installFakeBridge().answer('get_username', '');
    let finish: (r: ReviewLoadResult) => void = () => {};
    const stored: ReviewThread[][] = [];
    const slow: AsyncReviewAdapter = {
      load: () => new Promise<ReviewLoadResult>((r) => (finish = r)),
      persist: async (_p, _c, threads) => {
        stored.push([...threads]);
        return {};
      },
    };
    const { result } = renderHook(() => useReviewThreads('/s.mdx', 'doc', slow));
    await waitFor(() => expect(result.current.author).toBe('You'));
    act(() => result.current.addThread('comment', undefined, 'typed while loading'));
    expect(stored).toEqual([]);
    await act(async () => finish({ threads: [{ id: 'old', thread: [] }], corrupt: false }));
    expect(stored).toHaveLength(1);
    expect(stored[0]!.map((t) => t.id)[0]).toBe('old');
    expect(stored[0]![1]!.thread[0]).toMatchObject({ text: 'typed while loading' });
  });
});

describe('comment rail', () => {
  const msg = (text: string) => ({ author: 'ana', text, ts: '2026-03-04T09:05:00.000Z' });
  it('shows each kind, reply counts, and resolves without selecting', () => {
    const picked: string[] = [];
    const threads: ReviewThread[] = [
      { id: 'c', kind: 'comment', thread: [msg('first'), msg('r1')] },
      { id: 'q', kind: 'question', thread: [msg('why'), msg('a'), msg('b')], status: 'resolved' },
      { id: 't', kind: 'tag', label: 'ui', thread: [] },
    ];
    render(
      <CommentRail
        threads={threads}
        onResolve={(id) => picked.push(`resolve ${id}`)}
        onSelect={(id) => picked.push(`select ${id}`)}
      />,
    );
    const card = (id: string) => document.querySelector(`[data-comment-id="${id}"]`) as HTMLElement;
    expect(card('c').textContent).toContain('1 reply');
    expect(card('q').textContent).toContain('2 replies');
    expect(card('q').textContent).toContain('Resolved');
    expect(card('q').dataset.status).toBe('resolved');
    expect(card('t').textContent).toMatch(/^U#ui/);
    fireEvent.click(card('c'));
    fireEvent.click(card('c').querySelector('button')!);
    expect(picked).toEqual(['select c', 'resolve c']);
    fireEvent.click(screen.getByTitle('Hide comments'));
    expect(screen.getByTestId('comment-rail-collapsed').textContent).toContain('3');
  });
});
