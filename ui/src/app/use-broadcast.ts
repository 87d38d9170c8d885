// Listening to a broadcast event for as long as a component lives.
import { useEffect, useRef } from 'react';
import { listen } from '../bridge';

/**
 * Calls `handler` with each payload of `event` while mounted. The listening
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
    listen<T>(event, (e) => latest.current(e.payload)).then(
      (stop) => {
        if (ended) stop();
        else unlisten = stop;
      },
      (e: unknown) => failure.current?.(e),
    );
    return () => {
      ended = true;
      unlisten?.();
    };
  }, [event]);
}
