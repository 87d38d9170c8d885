// The threads of a plan document, kept in a JSON file beside it that a
// coding agent reads as much as people do. The file is written at once on
// every comment action; the document itself is never touched. A file that
// exists but cannot be read as a thread list is reported and left alone:
// comment actions wait until it is mended or moved aside.
import { commandBindings } from '../bridge';
import { threadFault } from '../review-comments/comment-json';
import type { AsyncReviewAdapter, ReviewLoadResult } from '../review-comments/review-adapter';
import type { ReviewAnchor, ReviewThread } from '../review-comments/review-types';
import { isTextAnchor } from '../review-comments/review-types';
import { lastPathSegment } from '../app/path-name';
import { failureText } from '../notifications/failure-text';

export const kCommentsSuffix = '.quor-comments.json';

/** The comments file of the document at `docPath`: same folder, last extension replaced. */
export function commentsPathFor(docPath: string): string {
  const cut = Math.max(docPath.lastIndexOf('/'), docPath.lastIndexOf('\\')) + 1;
  const folder = docPath.slice(0, cut);
  const name = docPath.slice(cut);
  const dot = name.lastIndexOf('.');
  return folder + (dot < 0 ? name : name.slice(0, dot)) + kCommentsSuffix;
}

const squash = (s: unknown) => (typeof s === 'string' ? s.replace(/\s+/g, ' ').trim() : '');

/** A plain-text account of where a thread is attached, for readers without the document open. */
export function describeAnchor(anchor: ReviewAnchor | undefined): string {
  if (anchor === undefined || anchor === null || typeof anchor !== 'object') return 'Unanchored annotation';
  if ('anchorKind' in anchor && anchor.anchorKind === 'visual')
    return (
      anchor.targetTag +
      (anchor.label !== undefined && anchor.label !== '' ? ' · ' + anchor.label : '') +
      ' at ' +
      anchor.targetNodePath
    );
  if ('anchorKind' in anchor && anchor.anchorKind === 'block') return 'block ' + anchor.blockId;
  if (!isTextAnchor(anchor)) return 'Unanchored annotation';
  let out = 'quote: "' + squash(anchor.quote) + '"';
  const prefix = squash(anchor.prefix);
  const suffix = squash(anchor.suffix);
  if (prefix !== '') out += '; after: "' + prefix + '"';
  if (suffix !== '') out += '; before: "' + suffix + '"';
  return out;
}

/** The thread with the fields an agent relies on filled in where missing; all else as it was. */
export function normalisePlanThread(thread: ReviewThread): ReviewThread {
  const out: ReviewThread = { ...thread };
  const fill = (key: string, value: unknown) => {
    if (out[key] === undefined) out[key] = value;
  };
  fill('kind', 'comment');
  fill('audience', 'agent');
  fill('resolutionTarget', 'agent');
  fill('status', 'open');
  fill('consumed', false);
  fill('mentions', []);
  fill('anchorForAgent', describeAnchor(thread.anchor));
  return out;
}

const isMissingFile = (error: string) => /No such file or directory/.test(error);

function readCommentsFile(text: string): ReviewLoadResult {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    return { threads: [], corrupt: true, message: failureText(e) };
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value))
    return { threads: [], corrupt: true, message: 'It does not hold a JSON object.' };
  const list = (value as { threads?: unknown }).threads;
  if (list === undefined) return { threads: [], corrupt: false };
  if (!Array.isArray(list)) return { threads: [], corrupt: true, message: 'Its "threads" is not a list.' };
  for (const t of list as unknown[]) {
    const fault = threadFault(t);
    if (fault === 'thread record' || fault === 'id' || fault === 'thread')
      return { threads: [], corrupt: true, message: 'A thread in it has no id or no message list.' };
    if (fault !== null)
      return { threads: [], corrupt: true, message: `A thread in it has an unreadable "${fault}".` };
  }
  return {
    threads: (list as ReviewThread[]).map((t) =>
      normalisePlanThread(t.thread === undefined ? { ...t, thread: [] } : t),
    ),
    corrupt: false,
  };
}

export function commentsFileText(docPath: string, threads: readonly ReviewThread[]): string {
  return (
    JSON.stringify(
      { version: 1, target: lastPathSegment(docPath), threads: threads.map(normalisePlanThread) },
      null,
      2,
    ) + '\n'
  );
}

// Writes of one comments file go one after another, and a read waits for
// the writes before it, so it never sees a file older than the store.
const pending = new Map<string, Promise<unknown>>();

function queue<T>(path: string, work: () => Promise<T>): Promise<T> {
  const run = (pending.get(path) ?? Promise.resolve()).then(work, work);
  const settled = run.catch(() => undefined);
  pending.set(path, settled);
  void settled.then(() => {
    if (pending.get(path) === settled) pending.delete(path);
  });
  return run;
}

export const planCommentAdapter: AsyncReviewAdapter = {
  resolveMode: 'markResolved',
  load(path) {
    const file = commentsPathFor(path);
    return queue(file, async (): Promise<ReviewLoadResult> => {
      const read = await commandBindings.readFile(file);
      if (read.status === 'ok') return readCommentsFile(read.data);
      if (isMissingFile(read.error)) return { threads: [], corrupt: false };
      return { threads: [], corrupt: true, message: read.error };
    });
  },
  persist(path, _content, threads) {
    const file = commentsPathFor(path);
    const text = commentsFileText(path, threads);
    return queue(file, async () => {
      const written = await commandBindings.writeFile(file, text, null);
      if (written.status === 'error') throw new Error(written.error);
      return {};
    });
  },
};
