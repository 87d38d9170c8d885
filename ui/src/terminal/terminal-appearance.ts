// Palettes, font family and scroll-back of the terminals, from the settings.
import type { ITheme } from '@xterm/xterm';
import type { Theme } from '../settings/settings-store';

export type ResolvedTheme = 'light' | 'dark';

export const darkPalette: ITheme = {
  background: '#151110',
  foreground: '#eae8e6',
  cursor: '#eae8e6',
  cursorAccent: '#151110',
  selectionBackground: '#3a3837',
  black: '#151110',
  brightBlack: '#2a2827',
  red: '#cc4444',
  brightRed: '#e06666',
  green: '#66aa66',
  brightGreen: '#88cc88',
  yellow: '#d4a843',
  brightYellow: '#f0c060',
  blue: '#5588cc',
  brightBlue: '#77aaee',
  magenta: '#9966bb',
  brightMagenta: '#bb88dd',
  cyan: '#66aaaa',
  brightCyan: '#88cccc',
  white: '#eae8e6',
  brightWhite: '#ffffff',
};

export const lightPalette: ITheme = {
  background: '#f5f4f2',
  foreground: '#1a1716',
  cursor: '#1a1716',
  cursorAccent: '#f5f4f2',
  selectionBackground: '#c8c4c0',
  black: '#1a1716',
  brightBlack: '#6b6360',
  red: '#aa2222',
  brightRed: '#cc4444',
  green: '#226622',
  brightGreen: '#448844',
  yellow: '#886611',
  brightYellow: '#b8860b',
  blue: '#224488',
  brightBlue: '#4466aa',
  magenta: '#662299',
  brightMagenta: '#884488',
  cyan: '#226666',
  brightCyan: '#448888',
  white: '#6b6360',
  brightWhite: '#1a1716',
};

/** The palette of a resolved theme; anything but "light" is dark. */
export function paletteFor(theme: string): ITheme {
  return theme === 'light' ? lightPalette : darkPalette;
}

/** "system" follows the page's colour-scheme query. */
export function resolveTheme(theme: Theme): ResolvedTheme {
  if (theme !== 'system') return theme === 'light' ? 'light' : 'dark';
  const dark =
    typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
  return dark ? 'dark' : 'light';
}

export const kFallbackFontFamily = "'Cascadia Code', 'Fira Code', 'Consolas', monospace";

/** The user's family (quotes removed) in front of the fallback list. */
export function fontFamilyFor(family: string | null | undefined): string {
  const name = (family ?? '').replace(/['"]/g, '').trim();
  return name === '' ? kFallbackFontFamily : `"${name}", ${kFallbackFontFamily}`;
}

/** Scroll-back bounds, in lines: enough to read back, bounded memory per pane. */
export const kMinScrollbackLines = 1000;
export const kMaxScrollbackLines = 50000;
export const kDefaultScrollbackLines = 5000;

export function clampScrollback(lines: number | null | undefined): number {
  if (lines === null || lines === undefined || !Number.isFinite(lines)) return kDefaultScrollbackLines;
  return Math.min(kMaxScrollbackLines, Math.max(kMinScrollbackLines, Math.floor(lines)));
}
