import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore } from '../settings/settings-store';
import { shellLineShadows } from '../terminal/shell-line-shadow';
import type { TerminalKeyContext } from '../terminal/terminal-hooks';
import { terminalModeTrackers } from '../terminal/terminal-mode-tracker';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { FakeFitAddon, FakeTerminal } from '../terminal/test/fake-xterm';
import { screenPane } from '../terminal/test/screen-pane';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { autoTrigger, handleAiOverlayKey, openFromKey } from './ai-command-keys';
import { useAiCommandStore } from './ai-command-store';

let bridge: FakeBridge;
const store = () => useAiCommandStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

function typed(line: string, cursor = [...line].length) {
  const model = shellLineShadows.register('s1');
  model.chars = [...line];
  model.cursor = cursor;
}

/** Answers terminal_complete per call from the queue; each call waits for its release. */
function deferredAnswers() {
  const pending: ((v: unknown) => void)[] = [];
  bridge.on('terminal_complete', () => new Promise((resolve) => pending.push(resolve)));
  return pending;
}

beforeEach(() => {
  bridge = installFakeBridge().answer('write_session', null).answer('terminal_complete', ['ls -la', 'ls']);
  useSettingsStore.setState({
    terminalAiEnabled: true,
    terminalAiAutoTrigger: true,
    terminalAiKeyConfigured: true,
    terminalCompleterEnabled: false,
  });
  store().close();
  typed('');
});
afterEach(() => {
  shellLineShadows.unregister('s1');
  terminalModeTrackers.unregister('s1');
});

describe('generate', () => {
  it('drops suggestions equal to the line and closes when nothing is left', async () => {
    typed('ls');
    openFromKey('s1', 'ls');
    expect(store().phase).toBe('generating');
    await flush();
    expect(store()).toMatchObject({ phase: 'result', suggestions: ['ls -la'] });
    expect(bridge.callsOf('terminal_complete')[0]!.request).toMatchObject({
      prompt: 'ls',
      current_line: 'ls',
    });
    bridge.answer('terminal_complete', [' ls ']);
    await store().generate('ls', '');
    expect(store().isOpen).toBe(false);
  });

  it('an empty line opens the input and sends nothing', () => {
    openFromKey('s1', '  ');
    expect(store()).toMatchObject({ isOpen: true, phase: 'input' });
    expect(bridge.callsOf('terminal_complete')).toEqual([]);
  });

  it('drops an answer whose request was superseded by a new opening or a newer request', async () => {
    const pending = deferredAnswers();
    openFromKey('s1', 'first');
    store().open('s2', 'other');
    pending[0]!(['rm -rf build']);
    await flush();
    expect(store()).toMatchObject({ activeSessionId: 's2', phase: 'input', suggestions: [] });

    void store().generate('a', '');
    void store().generate('b', '');
    pending[2]!(['new']);
    await flush();
    pending[1]!(['old']);
    await flush();
    expect(store().suggestions).toEqual(['new']);
  });

  it('sends nothing once Terminal AI is switched off, also from an overlay already open', async () => {
    store().open('s1', '');
    useSettingsStore.setState({ terminalAiEnabled: false });
    await store().generate('list files', 'secret output');
    expect(store().isOpen).toBe(false);
    expect(bridge.callsOf('terminal_complete')).toEqual([]);
  });

  it('shows an error result as it comes and a thrown failure by its message', async () => {
    bridge.fail('terminal_complete', 'Rate limited by provider. Wait a moment and retry.');
    openFromKey('s1', 'x');
    await flush();
    expect(store()).toMatchObject({
      phase: 'error',
      error: 'Rate limited by provider. Wait a moment and retry.',
    });
  });
});

describe('accept', () => {
  it('replaces the typed line without Enter: DELs left of the cursor, deletes to its right', async () => {
    typed('abcdefg', 3);
    store().open('s1', 'abcdefg');
    useAiCommandStore.setState({ phase: 'result', suggestions: ['git status'] });
    await store().accept();
    const bytes = new Uint8Array(bridge.callsOf('write_session')[0]!.data as number[]);
    expect(new TextDecoder().decode(bytes)).toBe('\x7f'.repeat(3) + '\x1b[3~'.repeat(4) + 'git status');
    expect(store().isOpen).toBe(false);
  });

  it('counts from the screen a line typed ahead while the last command ended, and lets go of the keys at once', async () => {
    const pane = await screenPane('s7');
    // On the screen, not in the line model, which takes no keys while a command runs.
    await pane.show('make a file');
    openFromKey('s7', '');
    expect(bridge.callsOf('terminal_complete')[0]!.request).toMatchObject({
      prompt: 'make a file',
      current_line: 'make a file',
    });
    await flush();
    const accepted = store().accept();
    // A key pressed before the write is answered goes to the shell, after the replacement.
    expect(store().isOpen).toBe(false);
    await accepted;
    const bytes = new Uint8Array(bridge.callsOf('write_session')[0]!.data as number[]);
    expect(new TextDecoder().decode(bytes)).toBe('\x7f'.repeat(11) + 'ls -la');
    pane.dispose();
  });

  it.each([
    [
      'a command holding a carriage return',
      ['ls\rrm -rf ~'],
      null,
      'Failed to paste: the command holds control characters',
    ],
    ['a failed write', ['ls'], 'pane gone', 'Failed to paste: pane gone'],
  ])('keeps the overlay with an error for %s', async (_, suggestions, writeError, text) => {
    if (writeError !== null) bridge.fail('write_session', writeError);
    store().open('s1', '');
    useAiCommandStore.setState({ phase: 'result', suggestions });
    await store().accept();
    expect(store()).toMatchObject({ isOpen: true, phase: 'error', error: text });
    if (writeError === null) expect(bridge.callsOf('write_session')).toEqual([]);
  });
});

describe('result keys', () => {
  const ctx = (atEnd: boolean) =>
    ({ sessionId: 's1', model: { isAtLineEnd: () => atEnd } }) as unknown as TerminalKeyContext;
  const key = (k: string, init: KeyboardEventInit = {}, atEnd = true) =>
    handleAiOverlayKey(new KeyboardEvent('keydown', { key: k, ...init }), ctx(atEnd));

  beforeEach(() => {
    store().open('s1', 'x');
    useAiCommandStore.setState({ phase: 'result', suggestions: ['a', 'b', 'c'] });
  });

  it('wraps up and down both ways, and Enter after a move accepts', async () => {
    expect(key('ArrowUp')).toBe(true);
    expect(store().selectedIndex).toBe(2);
    key('ArrowDown');
    key('Tab', { shiftKey: true });
    expect(store().selectedIndex).toBe(2);
    expect(key('Enter')).toBe(true);
    await flush();
    expect(bridge.callsOf('write_session')).toHaveLength(1);
  });

  it('Enter without a move closes and lets the line run; ArrowRight mid-line goes to the shell', () => {
    expect(key('ArrowRight', {}, false)).toBe(false);
    expect(store().isOpen).toBe(true);
    expect(key('Enter')).toBe(false);
    expect(store().isOpen).toBe(false);
  });
});

describe('auto trigger', () => {
  const state = { lastFiredLine: null as string | null };
  beforeEach(() => {
    state.lastFiredLine = null;
    vi.spyOn(terminalModeTrackers.register('s1'), 'isAutoTriggerSafe').mockReturnValue(true);
  });

  it('asks on each changed line, not on the same one, and closes on a cleared line', async () => {
    typed('git sta');
    autoTrigger('s1', state);
    autoTrigger('s1', state);
    expect(bridge.callsOf('terminal_complete')).toHaveLength(1);
    expect(store().origin).toBe('auto');
    typed('');
    autoTrigger('s1', state);
    expect(store().isOpen).toBe(false);
    expect(state.lastFiredLine).toBeNull();
  });

  it.each([
    ['the command completer on', { terminalCompleterEnabled: true }],
    ['the auto trigger off', { terminalAiAutoTrigger: false }],
    ['no key', { terminalAiKeyConfigured: false }],
  ])('does nothing with %s', (_, settings) => {
    useSettingsStore.setState(settings);
    typed('git sta');
    autoTrigger('s1', state);
    expect(store().isOpen).toBe(false);
    expect(bridge.callsOf('terminal_complete')).toEqual([]);
  });

  it('sends at most the last 4 KB of the rows above the cursor, counted in bytes', () => {
    const terminal = new FakeTerminal();
    terminal.lines = Array.from({ length: 30 }, (_, i) => `${i}:${'é'.repeat(300)}`);
    Object.assign(terminal.buffer.active, { baseY: 0, cursorY: 30, viewportY: 0 });
    TerminalRegistry.register(
      's1',
      terminal as unknown as Terminal,
      new FakeFitAddon() as unknown as FitAddon,
    );
    typed('git sta');
    autoTrigger('s1', state);
    TerminalRegistry.unregister('s1');
    const sent = bridge.callsOf('terminal_complete')[0]!.request as { recent_output: string };
    expect(new TextEncoder().encode(sent.recent_output).length).toBeLessThanOrEqual(4096);
    expect(sent.recent_output.endsWith(`29:${'é'.repeat(300)}`)).toBe(true);
  });

  it('leaves a manually opened overlay alone', () => {
    store().open('s1', '', 'manual');
    typed('git sta');
    autoTrigger('s1', state);
    expect(bridge.callsOf('terminal_complete')).toEqual([]);
  });
});
