import { act, renderHook, waitFor } from '@testing-library/react';
import { useNotificationsStore } from '../notifications/notifications-store';
import { useReviewStore } from '../review-comments/review-store';
import type { ReviewAnchor, ReviewThread } from '../review-comments/review-types';
import { useReviewThreads } from '../review-comments/use-review-threads';
import { useSettingsStore } from '../settings/settings-store';
import { CommandError } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { commentsPathFor, describeAnchor, planCommentAdapter } from './plan-comments';

const doc = '/home/ana/docs/plan.mdx';
const file = '/home/ana/docs/plan.quor-comments.json';

/** A fake bridge whose read_file and write_file work on `files`. */
function withFiles(files: Record<string, string>) {
  const bridge = installFakeBridge().answer('get_username', 'ana');
  bridge.on('read_file', ({ path }) => {
    const text = files[path as string];
    if (text === undefined) throw new CommandError('Failed to stat file: No such file or directory');
    return text;
  });
  bridge.on('write_file', ({ path, content }) => {
    files[path as string] = content as string;
    return null;
  });
  return bridge;
}

beforeEach(() => {
  useReviewStore.setState({ byFile: {}, corrupt: {} });
  useSettingsStore.setState({ reviewDisplayName: '' });
});

it.each([
  [doc, file],
  ['notes', 'notes.quor-comments.json'],
  ['/a/b.c/notes', '/a/b.c/notes.quor-comments.json'],
  ['C:\\work\\plan.v2.mdx', 'C:\\work\\plan.v2.quor-comments.json'],
])('the comments file of %s is %s', (path, expected) => {
  expect(commentsPathFor(path)).toBe(expected);
});

it.each<[ReviewAnchor | undefined, string]>([
  [undefined, 'Unanchored annotation'],
  [{ anchorKind: 'block', blockId: 'rich-2', offsetRatioX: 0.5 }, 'block rich-2'],
  [{ anchorKind: 'visual', targetTag: 'Btn', targetNodePath: 'Panel[0]/Btn[1]' }, 'Btn at Panel[0]/Btn[1]'],
  [
    { anchorKind: 'visual', targetTag: 'Btn', targetNodePath: 'Btn[0]', label: 'Roll back' },
    'Btn · Roll back at Btn[0]',
  ],
  [{ quote: '  two\n  words ' }, 'quote: "two words"'],
  [
    { quote: 'x', prefix: 'before\tit ', suffix: ' after' },
    'quote: "x"; after: "before it"; before: "after"',
  ],
])('the anchor %j is described as %s', (anchor, text) => {
  expect(describeAnchor(anchor)).toBe(text);
});

describe('the plan comments file', () => {
  it('starts missing, takes a comment written for agents, and keeps a resolved one', async () => {
    const files: Record<string, string> = {};
    withFiles(files);
    const { result } = renderHook(() => useReviewThreads(doc, 'Plan text', planCommentAdapter));
    await waitFor(() => expect(result.current.author).toBe('ana'));
    act(() => result.current.addThread('question', { quote: 'Plan' }, ' Why now? '));
    await waitFor(() => expect(files[file]).toBeDefined());
    const written = JSON.parse(files[file]!) as { version: number; target: string; threads: ReviewThread[] };
    expect(files[file]!.endsWith('}\n')).toBe(true);
    expect(files[file]).toContain('\n  "version": 1,');
    expect(written.target).toBe('plan.mdx');
    expect(Object.keys(written.threads[0]!)).toEqual([
      'id',
      'anchor',
      'kind',
      'thread',
      'audience',
      'resolutionTarget',
      'status',
      'consumed',
      'mentions',
      'anchorForAgent',
    ]);
    expect(written.threads[0]).toMatchObject({
      kind: 'question',
      thread: [{ author: 'ana', text: 'Why now?' }],
      status: 'open',
      anchorForAgent: 'quote: "Plan"',
    });

    act(() => result.current.remove(written.threads[0]!.id));
    await waitFor(() => expect(files[file]).toContain('"status": "resolved"'));
    expect((JSON.parse(files[file]!) as { threads: unknown[] }).threads).toHaveLength(1);
  });

  it('fills missing fields of stored threads, keeps unknown ones, and brings the threads back', async () => {
    const stored = {
      version: 1,
      target: 'plan.mdx',
      threads: [{ id: 't1', anchor: { anchorKind: 'block', blockId: 'rich-1' }, thread: [], note: 'mine' }],
    };
    const files = { [file]: JSON.stringify(stored) };
    withFiles(files);
    const { result } = renderHook(() => useReviewThreads(doc, 'Plan text', planCommentAdapter));
    await waitFor(() => expect(result.current.threads).toHaveLength(1));
    act(() => result.current.reply('t1', 'ok'));
    await waitFor(() => expect(files[file]).toContain('"ok"'));
    const thread = (JSON.parse(files[file]!) as { threads: Record<string, unknown>[] }).threads[0]!;
    expect(thread).toMatchObject({
      note: 'mine',
      kind: 'comment',
      audience: 'agent',
      resolutionTarget: 'agent',
      status: 'open',
      consumed: false,
      mentions: [],
      anchorForAgent: 'block rich-1',
    });
  });

  it.each([
    ['text that is not JSON', '{"threads": [', /JSON/],
    ['threads that are not a list', '{"threads": {}}', /not a list/],
    ['a thread without an id', '{"threads": [{"thread": []}]}', /no id/],
    [
      'a message whose author is a number',
      '{"threads": [{"id": "t", "thread": [{"author": 7, "text": "x"}]}]}',
      /unreadable "author"/,
    ],
  ])('holding %s is reported and never written over', async (_name, text, message) => {
    const files = { [file]: text };
    const bridge = withFiles(files);
    const { result } = renderHook(() => useReviewThreads(doc, 'Plan text', planCommentAdapter));
    await waitFor(() => expect(result.current.corruptMessage).toMatch(message));
    act(() => result.current.addThread('comment', { quote: 'Plan' }, 'hello'));
    expect(result.current.threads).toEqual([]);
    expect(bridge.callsOf('write_file')).toEqual([]);
    expect(files[file]).toBe(text);

    // Mended outside: reading again lets comments go on.
    files[file] = '{"threads": []}';
    act(() => result.current.reload());
    await waitFor(() => expect(result.current.corruptMessage).toBeUndefined());
  });

  it('a file that exists but cannot be read is left alone too', async () => {
    const bridge = installFakeBridge().answer('get_username', '');
    bridge.fail('read_file', 'Failed to open file: Permission denied');
    const { result } = renderHook(() => useReviewThreads(doc, 'x', planCommentAdapter));
    await waitFor(() => expect(result.current.corruptMessage).toBe('Failed to open file: Permission denied'));
  });

  it('a failed write is told to the user and the thread stays', async () => {
    const bridge = withFiles({});
    bridge.fail('write_file', 'Failed to rename temp file: Read-only file system');
    const { result } = renderHook(() => useReviewThreads(doc, 'x', planCommentAdapter));
    await waitFor(() => expect(bridge.callsOf('read_file')).toHaveLength(1));
    await act(async () => {
      await Promise.resolve();
      result.current.addThread('comment', undefined, 'note');
    });
    await waitFor(() =>
      expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
        title: 'Failed to save comments',
        body: 'Failed to rename temp file: Read-only file system',
      }),
    );
    expect(result.current.threads).toHaveLength(1);
  });

  it('a read waits for the writes before it', async () => {
    const files: Record<string, string> = {};
    const bridge = withFiles(files);
    let release = () => {};
    bridge.on('write_file', ({ path, content }) => {
      return new Promise((resolve) => {
        release = () => {
          files[path as string] = content as string;
          resolve(null);
        };
      });
    });
    const writing = planCommentAdapter.persist(doc, '', [{ id: 'w', thread: [] }]);
    const reading = planCommentAdapter.load(doc, '');
    await Promise.resolve();
    expect(bridge.callsOf('read_file')).toEqual([]);
    release();
    await writing;
    expect((await reading).threads.map((t) => t.id)).toEqual(['w']);
  });
});
