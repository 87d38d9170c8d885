// Text an input method commits with no preedit before it (xdotool type, a
// text expander, an on-screen keyboard, a password manager's auto-type, a
// dead key) reaches WebKitGTK's page as keydown 229, an insertFromComposition
// input, then a compositionend with no compositionstart. xterm.js reads such
// a key's text as what its textarea gained, which in the window can come out
// as the spaces typed before it too; at the compositionend it sends the
// textarea again from where its last real composition began. Both send text
// typed earlier a second time.
import type { IDisposable, Terminal } from '@xterm/xterm';

/**
 * Sends text committed outside a composition to the terminal once, itself,
 * and keeps both the insertion into the textarea and the compositionend that
 * ends no composition from the terminal. Compositions with a preedit
 * (compositionstart first) stay the terminal's. A call before the terminal
 * is opened guards nothing.
 */
export function guardInputMethodCommits(terminal: Terminal): IDisposable {
  const root = terminal.element;
  if (root === undefined) return { dispose() {} };
  let composing = false;
  // The commit sent from its beforeinput, which its compositionend ends.
  let committed = false;
  // What the terminal sent since the last key, for a compositionend whose
  // text came without a beforeinput.
  let sentSinceKey = '';
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const onData = terminal.onData((data) => {
    sentSinceKey += data;
  });
  const onKeyDown = () => {
    sentSinceKey = '';
    committed = false;
  };
  const onStart = () => {
    composing = true;
  };
  const onBeforeInput = (event: InputEvent) => {
    if (composing || event.inputType !== 'insertFromComposition') return;
    event.preventDefault();
    committed = true;
    if (event.data) terminal.input(event.data, true);
  };
  const onEnd = (event: CompositionEvent) => {
    if (composing) {
      composing = false;
      return;
    }
    event.stopImmediatePropagation();
    if (committed) {
      committed = false;
      return;
    }
    // The text went into the textarea unasked: the terminal may still send
    // it from the key's timer, which is already waiting, so look after it.
    const text = event.data;
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (text !== '' && !sentSinceKey.includes(text)) terminal.input(text, true);
    }, 0);
    timers.add(timer);
  };

  // On the terminal's element in the capture phase: before the terminal's
  // own listeners on its textarea.
  const listeners = [
    ['keydown', onKeyDown],
    ['compositionstart', onStart],
    ['beforeinput', onBeforeInput],
    ['compositionend', onEnd],
  ] as const;
  for (const [type, listener] of listeners) root.addEventListener(type, listener as EventListener, true);
  return {
    dispose() {
      for (const [type, listener] of listeners)
        root.removeEventListener(type, listener as EventListener, true);
      onData.dispose();
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    },
  };
}
