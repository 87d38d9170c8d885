// Thread lists as stored text. Inside an HTML script element the JSON must
// not be able to end the element or open a comment, so the characters that
// matter there (and the two line separators JavaScript treats as breaks)
// are written as escapes; JSON.parse reads them back unchanged.
import type { ReviewThread } from './review-types';

const kEscapes: Record<string, string> = {
  '<': '\\u003c',
  '>': '\\u003e',
  '&': '\\u0026',
  '\u2028': '\\u2028',
  '\u2029': '\\u2029',
};

/** Compact JSON of the threads, safe to place inside a script element. */
export function encodeEmbeddedThreads(threads: readonly ReviewThread[]): string {
  return JSON.stringify(threads).replace(/[<>&\u2028\u2029]/g, (c) => kEscapes[c] ?? c);
}

export type ThreadsReadResult =
  { ok: true; threads: ReviewThread[] } | { ok: false; reason: 'not-json' | 'not-a-list' | 'bad-record' };

type Fields = Record<string, unknown>;

const isRecord = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v);
const optional = (v: unknown, kind: 'string' | 'number') =>
  v === undefined || (kind === 'number' ? typeof v === 'number' && Number.isFinite(v) : typeof v === kind);

function anchorFault(a: unknown): string | null {
  if (a === undefined) return null;
  if (!isRecord(a)) return 'anchor';
  if (!('anchorKind' in a))
    return typeof a.quote === 'string' && optional(a.prefix, 'string') && optional(a.suffix, 'string')
      ? null
      : 'anchor';
  if (a.anchorKind === 'block')
    return typeof a.blockId === 'string' &&
      optional(a.offsetRatioX, 'number') &&
      optional(a.offsetRatioY, 'number')
      ? null
      : 'anchor';
  if (a.anchorKind === 'visual')
    return typeof a.targetNodePath === 'string' &&
      typeof a.targetTag === 'string' &&
      optional(a.targetNodeId, 'string') &&
      optional(a.label, 'string')
      ? null
      : 'anchor';
  // A kind this interface does not know is shown unanchored.
  return typeof a.anchorKind === 'string' ? null : 'anchor';
}

/**
 * The first field of a stored thread the interface cannot show as it is
 * (its name), or null when every field it reads has its type. A file is
 * outside text: a number for an author or an object for a text would
 * otherwise reach the drawing.
 */
export function threadFault(value: unknown): string | null {
  if (!isRecord(value)) return 'thread record';
  if (typeof value.id !== 'string') return 'id';
  for (const key of ['kind', 'label', 'status'] as const) if (!optional(value[key], 'string')) return key;
  const anchor = anchorFault(value.anchor);
  if (anchor !== null) return anchor;
  if (value.thread === undefined) return null;
  if (!Array.isArray(value.thread)) return 'thread';
  for (const m of value.thread as unknown[]) {
    if (!isRecord(m)) return 'thread';
    if (typeof m.author !== 'string') return 'author';
    if (typeof m.text !== 'string') return 'text';
    if (!optional(m.ts, 'string')) return 'ts';
  }
  return null;
}

const isThreadRecord = (value: unknown): value is ReviewThread => threadFault(value) === null;

/**
 * Reads a stored thread list. Empty text is an empty list. Anything that is
 * not a list of thread records is reported, never guessed at, so the caller
 * can leave the stored text alone.
 */
export function readThreads(text: string): ThreadsReadResult {
  if (text.trim() === '') return { ok: true, threads: [] };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, reason: 'not-json' };
  }
  if (!Array.isArray(value)) return { ok: false, reason: 'not-a-list' };
  if (!value.every(isThreadRecord)) return { ok: false, reason: 'bad-record' };
  return {
    ok: true,
    threads: value.map((t) => (t.thread === undefined ? { ...t, thread: [] } : t)),
  };
}
