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

function isThreadRecord(value: unknown): value is ReviewThread {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== 'string') return false;
  if (record.thread !== undefined && !Array.isArray(record.thread)) return false;
  return true;
}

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
