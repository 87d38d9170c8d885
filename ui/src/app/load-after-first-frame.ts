// Code a project's screen draws is kept out of the first screen's script but
// fetched just after the first frame, so it is in by the time the project
// list arrives instead of being asked for only then.
import { useEffect } from 'react';

/** Starts each load once, after the next frame of the component's first mount. */
export function useLoadAfterFirstFrame(...loads: (() => Promise<unknown>)[]): void {
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      for (const load of loads) load().catch(() => {}); // the component's own load says why
    });
    return () => cancelAnimationFrame(frame);
    // The loads are module-level functions: one run per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
