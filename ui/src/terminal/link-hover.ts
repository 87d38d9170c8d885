// The target of a printed hyperlink, shown while the pointer rests on it: a
// program writes whatever text it likes over a link, so the user sees where
// a click goes before making it.
import type { ILinkHandler, Terminal } from '@xterm/xterm';
import { hyperlinkHandler } from './terminal-links';

/** The most characters a shown target takes; a longer one loses its middle. */
export const kMaxShownTargetChars = 120;
/** What a target cut short keeps of its end at least. */
const kMinTailChars = 16;
/** Between the pointer and the tip, in pixels. */
const kPointerGap = 16;

// What draws nothing, moves the text around it or poses as something else:
// controls, format characters (bidirectional overrides, zero-width ones),
// every blank and separator, surrogates, private-use and unassigned code points.
const kHiddenChar = /[\p{Cc}\p{Cf}\p{Z}\p{Cs}\p{Co}\p{Cn}]/u;
// The part that names where the link goes: the scheme and the host, or a
// mail address.
const kHead = /^[a-z][a-z0-9+.-]*:(?:\/\/[^/?#]*|[^?#]*)/i;
const kScheme = /^[a-z][a-z0-9+.-]*:(?:\/\/)?/i;

const encoder = new TextEncoder();
const hex = (byte: number) => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;

/** Every character that hides or disguises itself written as its percent-encoded UTF-8 bytes. */
function visible(target: string): string {
  let out = '';
  for (const char of target)
    out += kHiddenChar.test(char) ? Array.from(encoder.encode(char), hex).join('') : char;
  return out;
}

/**
 * The target as the tip shows it: hidden and disguising characters made
 * visible, and one longer than `max` characters cut in its middle, keeping
 * the scheme and host (or their end, where the domain is, if they alone are
 * too long) and the end of the rest.
 */
export function shownTarget(target: string, max = kMaxShownTargetChars): string {
  const text = visible(target);
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  const headLength = Array.from(kHead.exec(text)?.[0] ?? '').length;
  const rest = chars.slice(headLength);
  if (headLength + 1 + kMinTailChars <= max)
    return [...chars.slice(0, headLength), '…', ...rest.slice(rest.length - (max - 1 - headLength))].join('');
  const schemeLength = Array.from(kScheme.exec(text)?.[0] ?? '').length;
  const tail = rest.length <= kMinTailChars ? rest : ['…', ...rest.slice(rest.length - (kMinTailChars - 1))];
  const room = Math.max(0, max - schemeLength - 1 - tail.length);
  const headEnd = chars.slice(schemeLength, headLength);
  return [...chars.slice(0, schemeLength), '…', ...headEnd.slice(headEnd.length - room), ...tail].join('');
}

/**
 * Gives `terminal` (opened) a hyperlink handler that also shows the target
 * of the link under the pointer, near the pointer, and tells it to
 * assistive technology; the tip goes on leave, scroll, a key press and
 * when the window loses focus. Returns the undoing.
 */
export function installLinkHover(terminal: Terminal): () => void {
  const host = terminal.element;
  if (host === undefined) throw new Error('installLinkHover: the terminal is not open');
  // "xterm-hover" keeps the terminal from taking the tip's own mouse events.
  const tip = document.createElement('div');
  tip.className =
    'xterm-hover pointer-events-none absolute z-20 max-w-[min(40rem,90%)] rounded border border-[var(--border)] bg-[var(--popover)] px-2 py-1 font-mono text-xs break-all text-[var(--popover-foreground)] shadow-lg';
  tip.dataset.testid = 'link-target';
  tip.dir = 'ltr';
  tip.hidden = true;
  tip.setAttribute('aria-hidden', 'true');
  // Present from the start, so that a change of its text is announced.
  const told = document.createElement('div');
  told.className = 'sr-only';
  told.setAttribute('role', 'status');
  host.append(tip, told);

  const hide = () => {
    tip.hidden = true;
    tip.textContent = '';
    told.textContent = '';
  };
  const show = (event: MouseEvent, target: string) => {
    const shown = shownTarget(target);
    tip.textContent = shown;
    tip.hidden = false;
    told.textContent = `Link to ${shown}`;
    // Below the pointer, or above it where the pane ends; inside the pane.
    const box = host.getBoundingClientRect();
    const x = Math.min(event.clientX - box.left, box.width - tip.offsetWidth);
    let y = event.clientY - box.top + kPointerGap;
    if (y + tip.offsetHeight > box.height) y = event.clientY - box.top - kPointerGap - tip.offsetHeight;
    tip.style.left = `${Math.max(0, x)}px`;
    tip.style.top = `${Math.max(0, y)}px`;
  };

  const handler: ILinkHandler = { ...hyperlinkHandler, hover: show, leave: hide };
  const previous = terminal.options.linkHandler;
  terminal.options.linkHandler = handler;
  const scrolled = terminal.onScroll(hide);
  host.addEventListener('keydown', hide, true);
  window.addEventListener('blur', hide);
  return () => {
    window.removeEventListener('blur', hide);
    host.removeEventListener('keydown', hide, true);
    scrolled.dispose();
    if (terminal.options.linkHandler === handler) terminal.options.linkHandler = previous;
    tip.remove();
    told.remove();
  };
}
