// Numbered requests where only the newest may land: a refresh begun later
// must never be overwritten by an earlier one that answers last. Requests
// are numbered per key, so one table serves several independent streams
// (one per file, say).
export interface LatestRequest<K = string> {
  /** Numbers a new request for `key`; the check says whether it is still the newest of its key. */
  begin(key?: K): () => boolean;
  /** Makes every request of `key` begun so far stale (all keys when none is given). */
  drop(key?: K): void;
}

export function latestRequest<K = string>(): LatestRequest<K> {
  const newest = new Map<K | undefined, number>();
  let epoch = 0;
  return {
    begin(key) {
      const mine = (newest.get(key) ?? 0) + 1;
      newest.set(key, mine);
      const at = epoch;
      return () => at === epoch && newest.get(key) === mine;
    },
    drop(key) {
      if (key === undefined) {
        epoch++;
        newest.clear();
      } else newest.set(key, (newest.get(key) ?? 0) + 1);
    },
  };
}
