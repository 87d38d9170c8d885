// Terminals are created one after the other, page-wide, in the order their
// panes asked: one create_session in flight at a time, and a failure does
// not hold up the panes behind it.
let tail: Promise<unknown> = Promise.resolve();

/**
 * Runs `create` once all earlier creations have settled. Resolves to its
 * value, or to null without running it when `isCancelled()` is true by
 * then; rejects with its failure.
 */
export function enqueueTerminalCreation<T>(
  create: () => Promise<T>,
  isCancelled: () => boolean,
): Promise<T | null> {
  const run = tail.then(() => (isCancelled() ? null : create()));
  tail = run.catch(() => {});
  return run;
}
