// Listening to a broadcast event for as long as a component lives.
import { useEffect, useRef } from 'react';
import { listen } from '../bridge';

// The mounted handlers by event, for the events the page raises itself.
const localHandlers = new Map<string, Set<(payload: unknown) => void>>();

/**
 * Hands `payload` to every mounted handler of `event` as if the native side
 * had sent it: for what the native side could not see (a folder it cannot
 * watch).
 */
export function emitLocally(event: string, payload: unknown): void {
  for (const handler of [...(localHandlers.get(event) ?? [])]) handler(payload);
}

/**
 * Calls `handler` with each payload of `event` while mounted (also those of
 * emitLocally). The listening
 * ends on unmount, also when the registration resolves only afterwards.
 */
export function useBroadcast<T>(
  event: string,
  handler: (payload: T) => void,
  onFailure?: (e: unknown) => void,
) {
  const latest = useRef(handler);
  const failure = useRef(onFailure);
  useEffect(() => {
    latest.current = handler;
    failure.current = onFailure;
  });
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let ended = false;
    const local = (payload: unknown) => latest.current(payload as T);
    const handlers = localHandlers.get(event) ?? new Set();
    localHandlers.set(event, handlers);
    handlers.add(local);
    listen<T>(event, (e) => latest.current(e.payload)).then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      (e: unknown) => failure.current?.(e),
    );
    return () => {
      ended = true;
      handlers.delete(local);
      unlisten?.();
    };
  }, [event]);
}
