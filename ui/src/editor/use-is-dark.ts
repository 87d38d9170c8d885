// Whether the interface shows its dark theme now.
import { useSyncExternalStore } from 'react';
import { resolveColorScheme } from '../settings/settings-links';
import { useSettingsStore } from '../settings/settings-store';

function subscribeScheme(onChange: () => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

export function useIsDark(): boolean {
  const theme = useSettingsStore((s) => s.theme);
  return useSyncExternalStore(subscribeScheme, () => resolveColorScheme(theme) === 'dark');
}
