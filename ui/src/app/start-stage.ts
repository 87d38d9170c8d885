// Stages of the start-up, named on the page's clock: the start-up
// benchmark's probe puts them on its timeline.

/** Marks that the start-up reached `name`; nothing where the clock keeps no marks. */
export function markStartStage(name: string): void {
  if (typeof performance.mark === 'function') performance.mark(name);
}
