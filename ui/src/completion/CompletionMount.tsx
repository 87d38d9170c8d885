// The mount point of the popup and ghost text: the hooks are live from the
// start, the drawing code loads on the first key typed in a pane (or, at the
// latest, when the popup opens). Not React.lazy: content that suspended is
// held back for a while after its fallback, so the first popup came late.
import { createElement, useEffect, useSyncExternalStore } from 'react';
import { installCompletionHooks } from './completion-keys';
import { useCompletionPopupStore } from './completion-popup-store';
import { completionOverlays, loadCompletionOverlays, onCompletionOverlaysLoaded } from './load-overlays';

export function CompletionMount() {
  const isOpen = useCompletionPopupStore((s) => s.isOpen);
  const Overlays = useSyncExternalStore(onCompletionOverlaysLoaded, completionOverlays);
  useEffect(() => installCompletionHooks(), []);
  useEffect(() => {
    if (isOpen) void loadCompletionOverlays();
  }, [isOpen]);
  // One component for the window's life: it is loaded once.
  return Overlays === null ? null : createElement(Overlays);
}
