// Typing reaches the buffers a moment after the key is drawn (copying a large
// document on every key would cost a frame). Whatever reads the buffer's text
// to write it or to ask about it first takes the edits still waiting.
const pending = new Map<string, () => void>();

export const pendingEdits = {
  set(path: string, flush: () => void): void {
    pending.set(path, flush);
  },
  delete(path: string, flush: () => void): void {
    if (pending.get(path) === flush) pending.delete(path);
  },
  /** Takes the waiting edits of `path`, or of every file. */
  flush(path?: string): void {
    if (path !== undefined) pending.get(path)?.();
    else for (const f of [...pending.values()]) f();
  },
};
