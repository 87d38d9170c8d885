// What follows the settings store from outside it: the document's theme and
// the open terminals track the appearance values, and refused writes reach
// the user through notify.
import { notify } from '../notifications/notify';
import { TerminalRegistry, type ResolvedTheme } from '../terminal/terminal-registry';
import { onSettingsFailure, useSettingsStore, type Theme } from './settings-store';

/** "dark" or "light": "system" follows the operating system's colour scheme. */
export function resolveColorScheme(theme: Theme): ResolvedTheme {
  if (theme === 'light' || theme === 'dark') return theme;
  return darkQuery()?.matches ? 'dark' : 'light';
}

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-color-scheme: dark)') : null;
}

/** Puts the scheme on the document and on every open terminal. */
export function applyColorScheme(theme: Theme): void {
  const resolved = resolveColorScheme(theme);
  if (resolved === 'light') document.documentElement.setAttribute('data-theme', 'light');
  else document.documentElement.removeAttribute('data-theme');
  TerminalRegistry.applyXtermTheme(resolved);
}

let started = false;

/**
 * Applies the theme now and keeps the document and the terminals in step with
 * the store (and with the operating system while the theme is "system"), and
 * sends the store's failures to notify. One run per window: later calls only
 * apply the theme again.
 */
export function startSettingsLinks(): void {
  const store = useSettingsStore;
  applyColorScheme(store.getState().theme);
  if (started) return;
  started = true;
  onSettingsFailure(({ title, message }) => notify('error', title, message));
  darkQuery()?.addEventListener('change', () => {
    if (store.getState().theme === 'system') applyColorScheme('system');
  });
  store.subscribe((state, before) => {
    if (state.theme !== before.theme) applyColorScheme(state.theme);
    if (
      state.terminalFontFamily !== before.terminalFontFamily ||
      state.terminalFontSize !== before.terminalFontSize
    )
      TerminalRegistry.applyFont(state.terminalFontFamily, state.terminalFontSize);
    if (state.terminalScrollbackLines !== before.terminalScrollbackLines)
      TerminalRegistry.applyScrollback(state.terminalScrollbackLines);
  });
}
