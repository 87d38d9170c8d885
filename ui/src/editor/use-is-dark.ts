// Whether the interface shows its dark theme now: the document carries the
// scheme the settings resolved to (light is marked, dark is the default).
import { useSyncExternalStore } from 'react';

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}

const isDarkNow = () => document.documentElement.getAttribute('data-theme') !== 'light';

export function useIsDark(): boolean {
  return useSyncExternalStore(subscribe, isDarkNow);
}
