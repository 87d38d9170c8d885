import { afterEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../settings/settings-store';
import { ShellLineShadow } from './shell-line-shadow';
import type { TerminalKeyHooks } from './terminal-hooks';
import { createKeyPressGuard, handleTerminalKey } from './terminal-key-handler';
import { TerminalModeTracker } from './terminal-mode-tracker';

type Screen = 'prompt' | 'alt' | 'none';

function tracker(screen: Screen): TerminalModeTracker | null {
  if (screen === 'none') return null;
  const t = new TerminalModeTracker();
  t.consumeOutput(new TextEncoder().encode(screen === 'alt' ? '\x1b[?1049h' : '\x1b]133;B\x07'));
  return t;
}

function setup(screen: Screen, hooks: TerminalKeyHooks = {}) {
  const opened: string[] = [];
  const sent: number[][] = [];
  const model = new ShellLineShadow();
  model.consumeInput('git st');
  const all: TerminalKeyHooks = {
    askAi: { matches: (e) => e.altKey && e.key === 'i', open: (id) => void opened.push(`ask-ai ${id}`) },
    openAiCommandOverlay: (id, line) => void opened.push(`ai-command ${id} ${line}`),
    openCommandHistory: (id) => void opened.push(`history ${id}`),
    ...hooks,
  };
  const ctx = {
    sessionId: 's1',
    tracker: tracker(screen),
    model,
    openFindBar: () => void opened.push('find'),
    send: (b: number[]) => void sent.push(b),
  };
  const press = (init: KeyboardEventInit, type = 'keydown') => {
    const event = new KeyboardEvent(type, { cancelable: true, ...init });
    const toTerminal = handleTerminalKey(event, ctx, all);
    return { toTerminal, prevented: event.defaultPrevented };
  };
  return { press, opened, sent, model };
}

describe('handleTerminalKey', () => {
  afterEach(() => useSettingsStore.setState(useSettingsStore.getInitialState()));

  const aiOn = () => useSettingsStore.setState({ terminalAiEnabled: true, terminalAiKeyConfigured: true });

  it.each<[string, Screen, KeyboardEventInit, boolean, boolean, string[]]>([
    // name, screen, key, to the terminal, prevented, what opened
    ['plain letters go to the shell', 'prompt', { key: 'a' }, true, false, []],
    ['Up at the prompt opens the history', 'prompt', { key: 'ArrowUp' }, false, true, ['history s1']],
    ['Up without a tracker opens the history', 'none', { key: 'ArrowUp' }, false, true, ['history s1']],
    ['Up in a full-screen program goes to it', 'alt', { key: 'ArrowUp' }, true, false, []],
    ['Shift+Up goes to the terminal', 'prompt', { key: 'ArrowUp', shiftKey: true }, true, false, []],
    ['Ctrl+R opens the history', 'prompt', { key: 'r', ctrlKey: true }, false, true, ['history s1']],
    ['Ctrl+R in a full-screen program goes to it', 'alt', { key: 'r', ctrlKey: true }, true, false, []],
    [
      'Ctrl+Shift+R opens the history',
      'prompt',
      { key: 'R', ctrlKey: true, shiftKey: true },
      false,
      true,
      ['history s1'],
    ],
    ['Ctrl+Up opens the history', 'prompt', { key: 'ArrowUp', ctrlKey: true }, false, true, ['history s1']],
    [
      'Ctrl+Up in a full-screen program goes to it',
      'alt',
      { key: 'ArrowUp', ctrlKey: true },
      true,
      false,
      [],
    ],
    ['Meta+R is not the history', 'prompt', { key: 'r', metaKey: true }, true, false, []],
    ['Ctrl+F opens the find bar', 'alt', { key: 'f', ctrlKey: true }, false, true, ['find']],
    ['Meta+F opens the find bar', 'prompt', { key: 'f', metaKey: true }, false, true, ['find']],
    [
      'Ctrl+Shift+F is not the find bar',
      'prompt',
      { key: 'F', ctrlKey: true, shiftKey: true },
      true,
      false,
      [],
    ],
    ['Ctrl+K is left to the palette', 'prompt', { key: 'k', ctrlKey: true }, false, false, []],
    [
      'the Ask AI binding opens it at the prompt',
      'prompt',
      { key: 'i', altKey: true },
      false,
      true,
      ['ask-ai s1'],
    ],
    ['the Ask AI binding goes to a full-screen program', 'alt', { key: 'i', altKey: true }, true, false, []],
    ['the Ask AI binding needs a tracker', 'none', { key: 'i', altKey: true }, true, false, []],
    [
      'Ctrl+Space without AI goes to the shell',
      'prompt',
      { key: ' ', code: 'Space', ctrlKey: true },
      true,
      false,
      [],
    ],
  ])('%s', (_name, screen, init, toTerminal, prevented, opened) => {
    const s = setup(screen);
    expect(s.press(init)).toEqual({ toTerminal, prevented });
    expect(s.opened).toEqual(opened);
  });

  it('Ctrl+Space opens the AI command overlay with the line, when AI is on and the screen allows', () => {
    aiOn();
    const prompt = setup('prompt');
    expect(prompt.press({ key: ' ', code: 'Space', ctrlKey: true })).toEqual({
      toTerminal: false,
      prevented: true,
    });
    expect(prompt.opened).toEqual(['ai-command s1 git st']);
    const alt = setup('alt');
    expect(alt.press({ key: ' ', code: 'Space', ctrlKey: true }).toTerminal).toBe(true);
    const withShift = setup('prompt');
    expect(withShift.press({ key: ' ', code: 'Space', ctrlKey: true, shiftKey: true }).toTerminal).toBe(true);
  });

  it('Shift+Enter sends a bare line feed and empties the line model', () => {
    const s = setup('prompt');
    expect(s.press({ key: 'Enter', shiftKey: true })).toEqual({ toTerminal: false, prevented: true });
    expect(s.sent).toEqual([[10]]);
    expect(s.model.getLine()).toBe('');
  });

  it('lets key up and character events through untouched', () => {
    const s = setup('prompt');
    expect(s.press({ key: 'ArrowUp' }, 'keyup').toTerminal).toBe(true);
    expect(s.press({ key: 'f', ctrlKey: true }, 'keypress').toTerminal).toBe(true);
    expect(s.opened).toEqual([]);
  });

  it('asks the completion popup first, then the AI overlay', () => {
    const order: string[] = [];
    const s = setup('prompt', {
      completionPopup: (e) => (order.push('popup'), e.key === 'Tab'),
      aiCommandOverlay: (e) => (order.push('overlay'), e.key === 'Escape'),
    });
    expect(s.press({ key: 'Tab' }).toTerminal).toBe(false);
    expect(s.press({ key: 'Escape' }).toTerminal).toBe(false);
    expect(order).toEqual(['popup', 'popup', 'overlay']);
  });

  it('lets Up and Ctrl+R reach the shell while no history overlay exists', () => {
    const s = setup('prompt', { openCommandHistory: undefined });
    expect(s.press({ key: 'ArrowUp' }).toTerminal).toBe(true);
    expect(s.press({ key: 'r', ctrlKey: true }).toTerminal).toBe(true);
  });
});

describe('createKeyPressGuard', () => {
  const key = (type: string, key: string) => new KeyboardEvent(type, { key });
  it.each<[string, [string, string][], boolean[]]>([
    [
      'a key pressed in the terminal passes whole',
      [
        ['keydown', 'a'],
        ['keypress', 'a'],
        ['keyup', 'a'],
      ],
      [true, true, true],
    ],
    [
      'Escape pressed in the terminal passes',
      [
        ['keydown', 'Escape'],
        ['keypress', 'Escape'],
      ],
      [true, true],
    ],
    [
      'the keypress of an Escape that closed a dialog is dropped, even when the key that opened it never came up',
      [
        ['keydown', 'k'],
        ['keypress', 'Escape'],
        ['keydown', 'e'],
        ['keypress', 'e'],
      ],
      [true, false, true, true],
    ],
    [
      'a stray Enter is dropped',
      [
        ['keyup', 'Escape'],
        ['keypress', 'Enter'],
      ],
      [true, false],
    ],
    [
      'a printable keypress always passes',
      [
        ['keydown', 'Dead'],
        ['keypress', 'é'],
      ],
      [true, true],
    ],
  ])('%s', (_name, events, expected) => {
    const guard = createKeyPressGuard();
    expect(events.map(([type, k]) => guard(key(type, k)))).toEqual(expected);
  });
});
