// Typing reaches the buffers a moment after the key is drawn (copying a large
// document on every key would cost a frame). Whatever reads the buffer's text
// to write it or to ask about it first takes the edits still waiting, in every
// editor showing the file: two split panes may show the same one.
const pending = new Map<string, Set<() => void>>();

export const pendingEdits = {
  set(path: string, flush: () => void): void {
    const flushes = pending.get(path);
    if (flushes === undefined) pending.set(path, new Set([flush]));
    else flushes.add(flush);
  },
  delete(path: string, flush: () => void): void {
    const flushes = pending.get(path);
    if (flushes?.delete(flush) === true && flushes.size === 0) pending.delete(path);
  },
  /** Takes the waiting edits of `path`, or of every file. */
  flush(path?: string): void {
    const lists = path !== undefined ? [pending.get(path)] : [...pending.values()];
    for (const flushes of lists) for (const f of [...(flushes ?? [])]) f();
  },
};
