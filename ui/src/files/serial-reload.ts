// Reloads that follow bursts of file-change events: requests within the pause
// merge into one, and a reload never overlaps the one before it; requests made
// while one runs give exactly one more afterwards.
export interface SerialReload {
  /** Asks for a reload after the pause. */
  request(): void;
  /** Stops: no timer fires and no further reload starts. */
  dispose(): void;
}

export function serialReload(run: () => Promise<void>, pauseMs: number): SerialReload {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running = false;
  let again = false;
  let disposed = false;

  const start = async () => {
    if (disposed) return;
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        await run();
      } while (again && !disposed);
    } finally {
      running = false;
    }
  };

  return {
    request() {
      if (disposed) return;
      clearTimeout(timer);
      timer = setTimeout(() => void start(), pauseMs);
    },
    dispose() {
      disposed = true;
      clearTimeout(timer);
    },
  };
}
