// The page-wide table of live terminals, keyed by session id. Other parts
// of the interface read a session's folder, shell, recent output and screen
// position here; the settings store pushes appearance changes through it.
import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import type { ScreenLine } from './screen-line';
import { clampScrollback, fontFamilyFor, paletteFor, type ResolvedTheme } from './terminal-appearance';

export type { ResolvedTheme } from './terminal-appearance';

export interface TerminalEntry {
  terminal: Terminal;
  fitAddon: FitAddon;
  /** The last known working folder. */
  cwd: string | null;
  /** The shell program named by detect_shell. */
  shell: string | null;
  /** Opens the find bar of the view showing this terminal. */
  openFindBar?: () => void;
  /** The line being typed as the screen shows it. */
  screenLine?: ScreenLine;
}

/** Recent screen text handed to the AI as context. */
export const kRecentOutputLines = 20;
export const kRecentOutputBytes = 4096;

const entries = new Map<string, TerminalEntry>();
const cwdListeners = new Set<() => void>();

function repaint(terminal: Terminal): void {
  terminal.refresh(0, Math.max(0, terminal.rows - 1));
}

/** The last `limit` bytes of the UTF-8 form of `text`; a cut character becomes U+FFFD. */
export function lastUtf8Bytes(text: string, limit: number): string {
  const encoded = new TextEncoder().encode(text);
  if (encoded.length <= limit) return text;
  return new TextDecoder().decode(encoded.subarray(encoded.length - limit));
}

export const TerminalRegistry = {
  register(id: string, terminal: Terminal, fitAddon: FitAddon): void {
    entries.set(id, { terminal, fitAddon, cwd: null, shell: null });
  },

  unregister(id: string): void {
    entries.delete(id);
  },

  applyFont(family: string | null, size: number): void {
    const fontFamily = fontFamilyFor(family);
    for (const { terminal, fitAddon } of entries.values()) {
      terminal.options.fontFamily = fontFamily;
      terminal.options.fontSize = size;
      fitAddon.fit();
      repaint(terminal);
    }
  },

  applyXtermTheme(theme: ResolvedTheme): void {
    const palette = paletteFor(theme);
    for (const { terminal } of entries.values()) terminal.options.theme = palette;
  },

  applyScrollback(lines: number): void {
    const scrollback = clampScrollback(lines);
    for (const { terminal } of entries.values()) terminal.options.scrollback = scrollback;
  },

  updateCwd(id: string, cwd: string): void {
    const entry = entries.get(id);
    if (entry === undefined || entry.cwd === cwd) return;
    entry.cwd = cwd;
    for (const listener of cwdListeners) listener();
  },

  /** Called whenever a terminal's folder changes; returns the unsubscribe. */
  onCwdChange(listener: () => void): () => void {
    cwdListeners.add(listener);
    return () => cwdListeners.delete(listener);
  },

  getCwd(id: string): string | null {
    return entries.get(id)?.cwd ?? null;
  },

  setShell(id: string, shell: string): void {
    const entry = entries.get(id);
    if (entry !== undefined) entry.shell = shell;
  },

  getShell(id: string): string | null {
    return entries.get(id)?.shell ?? null;
  },

  setScreenLine(id: string, screenLine: ScreenLine): void {
    const entry = entries.get(id);
    if (entry !== undefined) entry.screenLine = screenLine;
  },

  getScreenLine(id: string): ScreenLine | null {
    return entries.get(id)?.screenLine ?? null;
  },

  getEntry(id: string): TerminalEntry | null {
    return entries.get(id) ?? null;
  },

  /**
   * The screen lines above the cursor's line (at most `count`), trailing
   * blanks removed, joined by line feeds, cut to their last `limit` UTF-8
   * bytes. The empty text for an unknown id.
   */
  readRecentOutput(id: string, count = kRecentOutputLines, limit = kRecentOutputBytes): string {
    const entry = entries.get(id);
    if (entry === undefined) return '';
    const buffer = entry.terminal.buffer.active;
    // The cursor's row counts from the bottom page (baseY), not from what
    // the user scrolled to.
    const cursorLine = buffer.baseY + buffer.cursorY;
    const lines: string[] = [];
    for (let y = Math.max(0, cursorLine - count); y < cursorLine; y++) {
      lines.push(buffer.getLine(y)?.translateToString(true) ?? '');
    }
    return lastUtf8Bytes(lines.join('\n'), limit);
  },

  focus(id: string): void {
    entries.get(id)?.terminal.focus();
  },

  setFindBarOpener(id: string, open: () => void): void {
    const entry = entries.get(id);
    if (entry !== undefined) entry.openFindBar = open;
  },

  openFindBar(id: string): void {
    entries.get(id)?.openFindBar?.();
  },
};
