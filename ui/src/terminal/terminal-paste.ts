// What the user pastes into a pane. The clipboard belongs to whoever put
// text on it, so its text reaches the shell as text only (pasteableText):
// a marker of its own would end the bracketed paste and run what follows.
// Every road goes through pasteInto: xterm.js's own paste event (the
// keyboard's paste) and the right click.
import type { Terminal } from '@xterm/xterm';
import { invoke } from '../bridge';
import { pasteableText } from './shell-text';

/** The native side's read of the clipboard's text, through GTK: a text or null. */
export const kReadClipboardText = 'plugin:clipboard|read_text';

/** Pastes `text` as the user's paste: cleaned, then bracketed by the terminal while the shell asks for it. */
export function pasteInto(terminal: Pick<Terminal, 'paste'>, text: string): void {
  const clean = pasteableText(text);
  if (clean !== '') terminal.paste(clean);
}

/**
 * Takes the paste events of the pane's terminal before xterm.js, which would
 * hand their text on as it comes, and pastes it through pasteInto. Returns
 * the disposer.
 */
export function guardPasteEvents(container: HTMLElement, terminal: Pick<Terminal, 'paste'>): () => void {
  const onPaste = (event: ClipboardEvent) => {
    event.preventDefault();
    event.stopPropagation();
    pasteInto(terminal, event.clipboardData?.getData('text/plain') ?? '');
  };
  // Capturing, so it runs before the listeners on xterm.js's own elements.
  container.addEventListener('paste', onPaste, true);
  return () => container.removeEventListener('paste', onPaste, true);
}

const logged = (what: string) => (error: unknown) => {
  console.error(`[terminal] ${what} failed:`, error);
  return '';
};

/**
 * The clipboard's text: the page's own read, or when that gives nothing the
 * native side's, which also takes the X11 text targets (UTF8_STRING, STRING,
 * TEXT) that WebKit's read does not ask for. '' when neither has text;
 * failures are logged, never thrown.
 */
export async function readClipboardText(): Promise<string> {
  const page = await navigator.clipboard.readText().catch(logged('Clipboard read'));
  if (page !== '') return page;
  const native = await invoke<string | null>(kReadClipboardText).catch(logged('Native clipboard read'));
  return native ?? '';
}
