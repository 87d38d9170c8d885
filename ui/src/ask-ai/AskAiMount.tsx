// The overlay's mount point: the key binding is wired at once, the overlay's
// code loads the first time it opens.
import { lazy, Suspense, useEffect, useState } from 'react';
import { comboFromEvent } from '../keybindings/combo';
import { useKeybindingsStore } from '../keybindings/keybindings-store';
import { terminalKeyHooks } from '../terminal/terminal-hooks';
import { useInlineAiStore } from './inline-ai-store';

const TerminalAskOverlay = lazy(() => import('./TerminalAskOverlay'));

export function installAskAiKeys(): void {
  terminalKeyHooks.askAi = {
    matches: (event) => {
      const combo = comboFromEvent(event);
      return combo !== '' && combo === useKeybindingsStore.getState().getEffectiveBinding('terminal.askAi');
    },
    open: (sessionId) => useInlineAiStore.getState().open(sessionId),
  };
}

export function AskAiMount() {
  const isOpen = useInlineAiStore((s) => s.isOpen);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => installAskAiKeys(), []);
  if (isOpen && !loaded) setLoaded(true);
  if (!loaded) return null;
  return (
    <Suspense fallback={null}>
      <TerminalAskOverlay />
    </Suspense>
  );
}
