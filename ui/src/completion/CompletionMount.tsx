// The mount point of the popup and ghost text: the hooks are live from the
// start, the drawing code loads the first time the popup opens.
import { lazy, Suspense, useEffect, useState } from 'react';
import { installCompletionHooks } from './completion-keys';
import { useCompletionPopupStore } from './completion-popup-store';

const CompletionOverlays = lazy(() => import('./CompletionPopup'));

export function CompletionMount() {
  const isOpen = useCompletionPopupStore((s) => s.isOpen);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => installCompletionHooks(), []);
  if (isOpen && !loaded) setLoaded(true);
  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <CompletionOverlays />
    </Suspense>
  );
}
