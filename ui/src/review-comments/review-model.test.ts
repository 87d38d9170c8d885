import { beforeEach, describe, expect, it } from 'vitest';
import { encodeEmbeddedThreads, readThreads } from './comment-json';
import { formatReviewTime } from './format-time';
import { chooseAuthor } from './review-author';
import { threadsOf, useReviewStore } from './review-store';
import type { ReviewThread } from './review-types';
import { kindColour } from './review-types';

const message = (text: string) => ({ author: 'Ana', text, ts: '2026-03-04T09:05:00.000Z' });

describe('stored thread text', () => {
  it('escapes what could end a script element and reads back the same threads', () => {
    const hostile = 'end </script> <!--<script> & \u2028line\u2029para >';
    const threads: ReviewThread[] = [
      { id: 'a', anchor: { quote: hostile }, kind: 'comment', thread: [message(hostile)] },
    ];
    const text = encodeEmbeddedThreads(threads);
    expect(text).not.toMatch(/[<>&\u2028\u2029]/);
    const read = readThreads(text);
    expect(read).toEqual({ ok: true, threads });
  });

  it.each([
    ['text that is not JSON', '[{"id":', 'not-json'],
    ['an object instead of a list', '{"id":"a"}', 'not-a-list'],
    ['a list holding something else', '[1,2]', 'bad-record'],
    ['a record whose messages are not a list', '[{"id":"a","thread":"x"}]', 'bad-record'],
    // Each would reach the comment rail's drawing with the wrong type.
    ['an author that is a number', '[{"id":"a","thread":[{"author":7,"text":"t","ts":""}]}]', 'bad-record'],
    [
      'a text that is an object',
      '[{"id":"a","thread":[{"author":"a","text":{"x":1},"ts":""}]}]',
      'bad-record',
    ],
    ['a time that is a list', '[{"id":"a","thread":[{"author":"a","text":"t","ts":[]}]}]', 'bad-record'],
    ['a message that is text', '[{"id":"a","thread":["hi"]}]', 'bad-record'],
    ['a kind that is a number', '[{"id":"a","kind":1}]', 'bad-record'],
    ['a label that is an object', '[{"id":"a","kind":"tag","label":{}}]', 'bad-record'],
    ['a status that is true', '[{"id":"a","status":true}]', 'bad-record'],
    ['an anchor that is null', '[{"id":"a","anchor":null}]', 'bad-record'],
    ['a quote that is a number', '[{"id":"a","anchor":{"quote":5}}]', 'bad-record'],
    ['a block anchor without its block', '[{"id":"a","anchor":{"anchorKind":"block"}}]', 'bad-record'],
    [
      'a ratio that is text',
      '[{"id":"a","anchor":{"anchorKind":"block","blockId":"b","offsetRatioX":"1"}}]',
      'bad-record',
    ],
    [
      'a visual anchor without its tag',
      '[{"id":"a","anchor":{"anchorKind":"visual","targetNodePath":"0"}}]',
      'bad-record',
    ],
    ['an anchor kind that is a number', '[{"id":"a","anchor":{"anchorKind":3}}]', 'bad-record'],
  ])('reports %s', (_name, text, reason) => {
    expect(readThreads(text)).toEqual({ ok: false, reason });
  });

  it('reads empty text as no threads and keeps unknown fields', () => {
    expect(readThreads('  ')).toEqual({ ok: true, threads: [] });
    const read = readThreads('[{"id":"t","kind":"tag","label":"ui","extra":{"k":1}}]');
    expect(read).toEqual({
      ok: true,
      threads: [{ id: 't', kind: 'tag', label: 'ui', extra: { k: 1 }, thread: [] }],
    });
  });
});

describe('review store', () => {
  beforeEach(() => useReviewStore.setState({ byFile: {}, corrupt: {} }));
  const store = () => useReviewStore.getState();

  it('creates, replies, resolves and marks resolved', () => {
    const before = store().byFile;
    store().create('/p.md', 'a', message('first'), { quote: 'q' });
    store().createLabelled('/p.md', 'b', undefined, 'tag', 'ui');
    expect(store().byFile).not.toBe(before);
    store().reply('/p.md', 'a', message('second'));
    store().markResolved('/p.md', 'a');
    expect(threadsOf(store(), '/p.md')).toEqual([
      {
        id: 'a',
        anchor: { quote: 'q' },
        kind: 'comment',
        thread: [message('first'), message('second')],
        status: 'resolved',
      },
      { id: 'b', anchor: undefined, kind: 'tag', label: 'ui', thread: [] },
    ]);
    store().resolve('/p.md', 'a');
    expect(threadsOf(store(), '/p.md').map((t) => t.id)).toEqual(['b']);
  });

  it('leaves other files untouched and replaces only the changed list', () => {
    store().hydrate('/a.html', [{ id: 'x', thread: [] }]);
    const a = threadsOf(store(), '/a.html');
    store().create('/b.html', 'y', message('hi'), undefined);
    expect(threadsOf(store(), '/a.html')).toBe(a);
  });

  it('holds every comment action on a file whose comments could not be read', () => {
    store().hydrate('/c.html', [], 'The embedded comment block is corrupt.');
    expect(store().create('/c.html', 'a', message('x'), undefined)).toBe(false);
    expect(store().createLabelled('/c.html', 'b', undefined, 'tag', 'x')).toBe(false);
    expect(threadsOf(store(), '/c.html')).toEqual([]);
    expect(store().corrupt['/c.html']).toBe('The embedded comment block is corrupt.');
    // Once the file reads cleanly again, actions work.
    store().hydrate('/c.html', []);
    expect(store().create('/c.html', 'a', message('x'), undefined)).toBe(true);
  });
});

describe('author and time', () => {
  it.each([
    ['  Ana  ', 'bob', 'Ana'],
    ['', 'bob', 'bob'],
    ['   ', ' \n', 'You'],
    [null, null, 'You'],
  ])('display name %j and user name %j sign as %j', (display, user, expected) => {
    expect(chooseAuthor(display, user)).toBe(expected);
  });

  it('formats a time with the short month, day and two-digit time', () => {
    expect(formatReviewTime('')).toBe('');
    expect(formatReviewTime('nonsense')).toBe('');
    const local = new Date(2026, 2, 4, 9, 5);
    expect(formatReviewTime(local.toISOString(), 'en-US')).toBe('Mar 4 09:05 AM');
  });

  it('marks unknown kinds in the comment colour', () => {
    expect(kindColour('question')).toBe('sky');
    expect(kindColour('weird')).toBe('amber');
    expect(kindColour(undefined)).toBe('amber');
  });
});
