// A file's layout, read once per text on a worker: parsing a large file on
// the interface's thread stops it from drawing and answering. The View's
// page and its threads come from the same reading.
import { useEffect, useState } from 'react';
import type { AsyncReviewAdapter } from '../review-comments/review-adapter';
import { loadResult, readHtmlLayout, withThreads, type HtmlLayout } from './comment-layer';

type Reply = { id: number; layout?: HtmlLayout; error?: string };

let worker: Worker | null | undefined;
let nextId = 0;
const waiting = new Map<number, { resolve(l: HtmlLayout): void; reject(e: Error): void }>();

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  const w = new Worker(new URL('./html-layout.worker.ts', import.meta.url), { type: 'module' });
  w.onmessage = (event: MessageEvent<Reply>) => {
    const { id, layout, error } = event.data;
    const entry = waiting.get(id);
    waiting.delete(id);
    if (layout) entry?.resolve(layout);
    else entry?.reject(new Error(error ?? 'The HTML file could not be read.'));
  };
  return w;
}

function readOnWorker(text: string): Promise<HtmlLayout> {
  if (worker === undefined) worker = startWorker();
  const w = worker;
  // Without workers (the unit tests' document) it is read here, after this turn.
  if (w === null) return new Promise((resolve) => setTimeout(() => resolve(readHtmlLayout(text)), 0));
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    w.postMessage({ id, text });
  });
}

// The texts read last, so the threads and the page of one text share a reading.
const kKept = 4;
const kept: { text: string; layout: Promise<HtmlLayout> }[] = [];

export function htmlLayoutOf(text: string): Promise<HtmlLayout> {
  const found = kept.findIndex((k) => k.text === text);
  if (found >= 0) {
    const [hit] = kept.splice(found, 1);
    kept.push(hit!);
    return hit!.layout;
  }
  const layout = readOnWorker(text);
  kept.push({ text, layout });
  if (kept.length > kKept) kept.shift();
  return layout;
}

export interface ReadHtml {
  text: string;
  layout: HtmlLayout;
}

/**
 * The latest text read with its layout: `text`'s once it has been read, until
 * then the one before (null before the first), so a change does not blank
 * what is shown.
 */
export function useReadHtml(text: string): ReadHtml | null {
  const [read, setRead] = useState<ReadHtml | null>(null);
  useEffect(() => {
    let live = true;
    htmlLayoutOf(text).then(
      (layout) => {
        if (live) setRead({ text, layout });
      },
      (e: unknown) => console.error('[html-view] reading the file failed:', e),
    );
    return () => {
      live = false;
    };
  }, [text]);
  return read;
}

/** The View's comment layer: read and rebuilt from the worker's layout. */
export const htmlLayoutAdapter: AsyncReviewAdapter = {
  load: async (_path, content) => loadResult(await htmlLayoutOf(content)),
  async persist(_path, content, threads) {
    const text = withThreads(content, await htmlLayoutOf(content), threads);
    return text === undefined ? {} : { content: text };
  },
};
