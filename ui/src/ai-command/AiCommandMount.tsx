// The overlay's mount point: the keys are wired at once, the overlay's code
// loads the first time it opens.
import { lazy, Suspense, useEffect, useState } from 'react';
import { installAiCommandHooks } from './ai-command-keys';
import { useAiCommandStore } from './ai-command-store';

const TerminalAiOverlay = lazy(() => import('./TerminalAiOverlay'));

export function AiCommandMount() {
  const isOpen = useAiCommandStore((s) => s.isOpen);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => installAiCommandHooks(), []);
  if (isOpen && !loaded) setLoaded(true);
  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <TerminalAiOverlay />
    </Suspense>
  );
}
