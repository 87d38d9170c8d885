// Review threads of every open document, in memory only. Each action swaps
// the map and the touched list so a view subscribed to one file sees it.
// A file whose stored comments could not be read is marked corrupt: its
// comment actions do nothing until a later load reads cleanly, so the
// unreadable original is never written over.
import { create } from 'zustand';
import type { ReviewAnchor, ReviewMessage, ReviewThread } from './review-types';

export interface ReviewStoreState {
  byFile: Record<string, ReviewThread[]>;
  /** The message shown for each file whose comments could not be read. */
  corrupt: Record<string, string>;
  hydrate(path: string, threads: ReviewThread[], corruptMessage?: string): void;
  create(
    path: string,
    id: string,
    message: ReviewMessage,
    anchor: ReviewAnchor | undefined,
    kind?: string,
  ): boolean;
  createLabelled(
    path: string,
    id: string,
    anchor: ReviewAnchor | undefined,
    kind: string,
    label: string,
  ): boolean;
  reply(path: string, id: string, message: ReviewMessage): boolean;
  resolve(path: string, id: string): boolean;
  markResolved(path: string, id: string): boolean;
}

const kEmpty: ReviewThread[] = [];

export const useReviewStore = create<ReviewStoreState>((set, get) => {
  // Applies `change` to the file's list unless the file is marked corrupt.
  const edit = (path: string, change: (list: ReviewThread[]) => ReviewThread[] | null) => {
    const state = get();
    if (path in state.corrupt) return false;
    const next = change(state.byFile[path] ?? kEmpty);
    if (next === null) return false;
    set({ byFile: { ...state.byFile, [path]: next } });
    return true;
  };
  const editThread = (path: string, id: string, change: (thread: ReviewThread) => ReviewThread) =>
    edit(path, (list) => {
      const index = list.findIndex((t) => t.id === id);
      if (index < 0) return null;
      const next = list.slice();
      next[index] = change(list[index]!);
      return next;
    });

  return {
    byFile: {},
    corrupt: {},
    hydrate(path, threads, corruptMessage) {
      const corrupt = { ...get().corrupt };
      if (corruptMessage !== undefined) corrupt[path] = corruptMessage;
      else delete corrupt[path];
      set({ byFile: { ...get().byFile, [path]: threads.slice() }, corrupt });
    },
    create(path, id, message, anchor, kind = 'comment') {
      return edit(path, (list) => [...list, { id, anchor, kind, thread: [message] }]);
    },
    createLabelled(path, id, anchor, kind, label) {
      return edit(path, (list) => [...list, { id, anchor, kind, label, thread: [] }]);
    },
    reply(path, id, message) {
      return editThread(path, id, (t) => ({ ...t, thread: [...t.thread, message] }));
    },
    resolve(path, id) {
      return edit(path, (list) => {
        const next = list.filter((t) => t.id !== id);
        return next.length === list.length ? null : next;
      });
    },
    markResolved(path, id) {
      return editThread(path, id, (t) => ({ ...t, status: 'resolved' }));
    },
  };
});

export function threadsOf(state: ReviewStoreState, path: string): ReviewThread[] {
  return state.byFile[path] ?? kEmpty;
}
