// The drawing code of the popup and ghost text, fetched once. The first key
// typed in a pane asks for it, well before a popup can open, so the first
// popup is drawn like any other.
import type { ComponentType } from 'react';

let loaded: ComponentType | null = null;
let loading: Promise<ComponentType> | null = null;
const listeners = new Set<() => void>();

export function completionOverlays(): ComponentType | null {
  return loaded;
}

export function onCompletionOverlaysLoaded(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function loadCompletionOverlays(): Promise<ComponentType> {
  loading ??= import('./CompletionPopup').then((m) => {
    loaded = m.default;
    for (const listener of listeners) listener();
    return m.default;
  });
  return loading;
}
