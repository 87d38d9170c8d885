import { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guardInputMethodCommits } from './input-method-guard';

// The event sequences WebKitGTK gives a real terminal's textarea, as seen in
// the window: a key the terminal takes itself (its keydown or keypress),
// text an input method commits with no preedit (xdotool type of a character
// outside the keymap, a dead key's result), and a composition with one.
let terminal: Terminal;
let sent: string[];

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({
    matches: false,
    addListener() {},
    removeListener() {},
    addEventListener() {},
    removeEventListener() {},
  }));
  const host = document.createElement('div');
  document.body.appendChild(host);
  terminal = new Terminal({ allowProposedApi: true });
  terminal.open(host);
  sent = [];
  terminal.onData((data) => sent.push(data));
});

afterEach(() => terminal.dispose());

const tick = () => new Promise((resolve) => setTimeout(resolve, 5));
const textarea = () => terminal.textarea!;
const fire = (event: Event) => {
  textarea().dispatchEvent(event);
  return !event.defaultPrevented;
};
const key = (type: string, init: KeyboardEventInit & { keyCode?: number }) =>
  new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
const input = (type: 'beforeinput' | 'input', data: string, inputType: string) =>
  new InputEvent(type, {
    bubbles: true,
    cancelable: type === 'beforeinput',
    composed: true,
    data,
    inputType,
  });

/** Inserts `data` at the end of the textarea, as the web view does, unless its beforeinput is prevented. */
function insert(data: string, inputType: string, { before = true } = {}) {
  if (before && !fire(input('beforeinput', data, inputType))) return;
  textarea().value += data;
  fire(input('input', data, inputType));
}

/** A character key the terminal handles: keydown, then keypress, then the web view's insertion. */
async function typeKey(text: string) {
  for (const c of text) {
    const code = /^[a-z]$/.test(c) ? c.toUpperCase().charCodeAt(0) : c === ' ' ? 32 : 0;
    if (
      fire(key('keydown', { key: c, keyCode: code })) &&
      fire(key('keypress', { key: c, charCode: c.codePointAt(0) }))
    )
      insert(c, 'insertText');
    fire(key('keyup', { key: c, keyCode: code }));
    await tick();
  }
}

/**
 * Text committed with no preedit: keydown 229, the insertion, then a
 * compositionend that no compositionstart began. `late`: the insertion
 * comes after the terminal looked at its textarea for the key (both orders
 * happen). `before`: whether the web view gives a beforeinput first.
 */
async function commit(text: string, { late = false, before = true } = {}) {
  fire(key('keydown', { key: 'Unidentified', keyCode: 229 }));
  if (late) await tick();
  insert(text, 'insertFromComposition', { before });
  fire(new CompositionEvent('compositionend', { bubbles: true, data: text }));
  fire(key('keyup', { key: 'Unidentified', keyCode: 0 }));
  await tick();
}

/** A dead key and the letter it composes, as GTK's own input method gives them. */
async function deadKey(composed: string) {
  fire(key('keyup', { key: 'Dead', keyCode: 0 }));
  await commit(composed);
}

/** A composition with a preedit (an input method's candidate, IBus's dead key), committed as `text`. */
async function compose(preedits: string[], text: string) {
  const start = textarea().value.length;
  fire(key('keydown', { key: 'Unidentified', keyCode: 229 }));
  fire(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
  for (const preedit of preedits) {
    fire(new CompositionEvent('compositionupdate', { bubbles: true, data: preedit }));
    textarea().value = textarea().value.slice(0, start) + preedit;
    fire(input('input', preedit, 'insertCompositionText'));
    await tick();
  }
  // IBus's commit: the preedit deleted, the text inserted, then the end.
  textarea().value = textarea().value.slice(0, start);
  fire(input('input', '', 'deleteCompositionText'));
  insert(text, 'insertFromComposition');
  fire(new CompositionEvent('compositionend', { bubbles: true, data: text }));
  fire(key('keyup', { key: 'Unidentified', keyCode: 0 }));
  await tick();
}

type Step = () => Promise<void>;

const cases: { name: string; steps: Step[]; shell: string }[] = [
  {
    name: 'an emoji after typed words',
    steps: [() => typeKey('echo hello '), () => commit('😀')],
    shell: 'echo hello 😀',
  },
  {
    name: 'an emoji whose insertion comes after the key was looked at',
    steps: [() => typeKey('echo hello '), () => commit('😀', { late: true })],
    shell: 'echo hello 😀',
  },
  {
    name: 'an emoji after CJK, accented and dead-key text',
    steps: [() => typeKey('日本語 café '), () => deadKey('é'), () => commit('😀'), () => commit('😀')],
    shell: '日本語 café é😀😀',
  },
  {
    name: 'a dead key, a letter and an emoji',
    steps: [() => deadKey('é'), () => typeKey('a'), () => commit('😀')],
    shell: 'éa😀',
  },
  {
    name: 'commits one after another, each one character',
    steps: [() => commit('日'), () => commit('本'), () => commit('語')],
    shell: '日本語',
  },
  {
    name: 'a combining mark and a ZWJ sequence, each a commit of several code units',
    steps: [() => typeKey('x'), () => commit('e\u0301'), () => commit('\u{1F469}\u200D\u{1F4BB}')],
    shell: 'xe\u0301\u{1F469}\u200D\u{1F4BB}',
  },
  {
    name: 'a commit with no beforeinput, as another web view may give it',
    steps: [
      () => typeKey('ab '),
      () => commit('😀', { before: false }),
      () => commit('é', { before: false, late: true }),
    ],
    shell: 'ab 😀é',
  },
  {
    name: 'a composition with a preedit between commits',
    steps: [
      () => commit('é'),
      () => compose(['u', 'u1f6', 'u1f600'], '😀'),
      () => typeKey(' x'),
      () => commit('語'),
    ],
    shell: 'é😀 x語',
  },
  {
    name: 'a dead key composed with a preedit, then an emoji',
    steps: [() => typeKey('x'), () => compose(['\u00b4'], 'é'), () => commit('😀')],
    shell: 'xé😀',
  },
  {
    name: 'a composition after typed text, then an emoji',
    steps: [() => typeKey('ls '), () => compose(['n', 'に', 'にほ'], '日本'), () => commit('😀')],
    shell: 'ls 日本😀',
  },
];

describe('input-method commits', () => {
  it.each(cases)('$name reach the shell once', async ({ steps, shell }) => {
    const guard = guardInputMethodCommits(terminal);
    for (const step of steps) await step();
    expect(sent.join('')).toBe(shell);
    guard.dispose();
  });

  it('sent earlier text again without the guard (the fault it mends)', async () => {
    await typeKey('echo hello ');
    await commit('😀', { late: true });
    expect(sent.join('')).not.toBe('echo hello 😀');
  });

  it('leaves the terminal alone once disposed', async () => {
    guardInputMethodCommits(terminal).dispose();
    await commit('語');
    expect(sent.join('')).toBe('語');
    expect(textarea().value).toBe('語');
  });
});
