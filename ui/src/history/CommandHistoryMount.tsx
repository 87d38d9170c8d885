// The overlay's mount point: its code loads the first time it opens.
import { lazy, Suspense, useEffect, useState } from 'react';
import { useCommandHistoryOverlayStore } from './command-history-overlay-store';
import { installCommandHistoryKeys } from './history-actions';

const CommandHistoryOverlay = lazy(() => import('./CommandHistoryOverlay'));

export function CommandHistoryMount() {
  const isOpen = useCommandHistoryOverlayStore((s) => s.isOpen);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => installCommandHistoryKeys(), []);
  if (isOpen && !loaded) setLoaded(true);
  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <CommandHistoryOverlay />
    </Suspense>
  );
}
