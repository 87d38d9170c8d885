// The overlay's mount point: its code loads the first time it opens.
import { lazy, Suspense, useEffect, useState } from 'react';
import { useCommandHistoryOverlayStore } from './command-history-overlay-store';
import { installCommandHistoryKeys } from './history-actions';
import { announceDamagedHistory } from './history-notice';

const CommandHistoryOverlay = lazy(() => import('./CommandHistoryOverlay'));

export function CommandHistoryMount() {
  const isOpen = useCommandHistoryOverlayStore((s) => s.isOpen);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => installCommandHistoryKeys(), []);
  useEffect(() => {
    announceDamagedHistory().catch((e: unknown) => console.warn('[history] notice unavailable', e));
  }, []);
  if (isOpen && !loaded) setLoaded(true);
  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <CommandHistoryOverlay />
    </Suspense>
  );
}
