import { act, fireEvent, render, screen } from '@testing-library/react';
import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Suggestion } from '../bridge';
import type { EraseUnit } from '../terminal/erase-units';
import { useSettingsStore } from '../settings/settings-store';
import { shellLineShadows } from '../terminal/shell-line-shadow';
import { terminalModeTrackers } from '../terminal/terminal-mode-tracker';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { terminalPaneHooks } from '../terminal/terminal-hooks';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { FakeFitAddon, FakeTerminal } from '../terminal/test/fake-xterm';
import { kMarkedPrompt, screenPane, type ScreenPane } from '../terminal/test/screen-pane';
import { autoTrigger, handleCompletionKey } from './completion-keys';
import { CompletionMount } from './CompletionMount';
import {
  acceptKeys,
  aiRows,
  decideAutoTrigger,
  firstVisibleRow,
  ghostSuffix,
  mergeByTier,
  rowSymbol,
} from './completion-logic';
import { useCompletionPopupStore } from './completion-popup-store';
import CompletionOverlays from './CompletionPopup';
import { completionOverlays } from './load-overlays';
import { placePopup } from './placement';
import { suggestionRow } from '../test/suggestion-row';

const row = suggestionRow;

/** A row completing the last word of `line` (typed from `from`, a byte offset). */
function completing(line: string, from: number, value: string, extra: Partial<Suggestion> = {}): Suggestion {
  return row(value, {
    value,
    insert_start: from,
    insert_end: new TextEncoder().encode(line).length,
    ...extra,
  });
}

const store = () => useCompletionPopupStore.getState();
const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

describe('deciding and merging', () => {
  it.each([
    [false, true, 'git ch', null, 'none'],
    [true, false, 'git ch', null, 'none'],
    [true, true, '   ', 'git', 'close-empty'],
    [true, true, 'git ch', 'git ch', 'none'],
    [true, true, 'git ch', 'git c', 'request'],
  ] as const)('safe %s, enabled %s, line %j after %j: %s', (safe, enabled, line, last, kind) =>
    expect(decideAutoTrigger(safe, enabled, line, last)).toBe(kind),
  );

  it('sorts by tier keeping order within a tier, and drops repeated displays', () => {
    const merged = mergeByTier(
      [row('a', { tier: 'low' }), row('b'), row('c', { tier: 'high' })],
      [row('d', { tier: 'context' }), row('b', { tier: 'high', source: 'other' }), row('e')],
    );
    expect(merged.map((r) => `${r.display}:${r.tier}`)).toEqual([
      'c:high',
      'b:high',
      'd:context',
      'e:default',
      'a:low',
    ]);
    expect(merged.find((r) => r.display === 'b')?.source).toBe('other');
  });

  it('turns AI answers into rows, skipping blanks, the line itself and known texts', () => {
    const added = aiRows(
      ['  git checkout main ', 'git ch', '', 'checkout', 'git checkout main', 'git co'],
      'git ch',
      [row('checkout')],
    );
    expect(added.map((r) => r.display)).toEqual(['git checkout main', 'git co']);
    expect(added[0]).toMatchObject({
      insert_start: 0,
      insert_end: 6,
      source: 'llm',
      tier: 'low',
      kind: 'command',
    });
  });

  it.each([
    [0, 10, 0],
    [9, 10, 1],
    [4, 20, 0],
    [10, 20, 6],
    [19, 20, 11],
  ])('selection %i of %i rows shows from row %i', (selected, count, first) =>
    expect(firstVisibleRow(selected, count)).toBe(first),
  );

  it.each([
    [{ source: 'llm', kind: 'command' }, '✦'],
    [{ source: 'generator:git-branches', kind: 'argument' }, '⎇'],
    [{ source: 'generator:npm-scripts', kind: 'argument' }, '▷'],
    [{ source: 'spec', kind: 'directory' }, '▤'],
    [{ source: 'spec', kind: 'argument' }, '·'],
  ] as const)('%j has the symbol %s', (r, symbol) => expect(rowSymbol(r)).toBe(symbol));
});

describe('accepting and the ghost text', () => {
  const right = '\x1b[C';
  const left = '\x1b[D';
  const erase = '\x7f';
  it.each([
    [
      'only the rest when the value continues the word',
      'git ch',
      6,
      completing('git ch', 4, 'checkout'),
      'eckout',
    ],
    [
      'the cursor inside the word moves to its end, then the word is erased and the value typed',
      'git chx',
      5,
      completing('git chx', 4, 'checkout'),
      right.repeat(2) + erase.repeat(3) + 'checkout',
    ],
    [
      'a different spelling erases the word only',
      'git CH',
      6,
      completing('git CH', 4, 'checkout'),
      erase.repeat(2) + 'checkout',
    ],
    [
      'the cursor after the word moves back to its end, the text behind it stays',
      'git ch main',
      11,
      row('checkout', { insert_start: 4, insert_end: 6 }),
      left.repeat(5) + erase.repeat(2) + 'checkout',
    ],
    ['byte offsets after a wide character', 'echo é', 6, completing('echo é', 5, 'été'), 'té'],
    [
      'a wide character replaced in the middle of the line',
      'echo é x',
      6,
      row('ça', { insert_start: 5, insert_end: 7 }),
      erase + 'ça',
    ],
    [
      'a value quoted for the shell that does not extend the typed word replaces it',
      'cat ./x',
      7,
      completing('cat ./x', 4, "'./x;touch PWNED'", { display: 'x;touch PWNED' }),
      erase.repeat(3) + "'./x;touch PWNED'",
    ],
    [
      'a quoted word the value continues gets only the rest',
      'cat "./my f',
      11,
      completing('cat "./my f', 4, '"./my file.txt"', { display: 'my file.txt' }),
      'ile.txt"',
    ],
    [
      'a line break in the value never reaches the shell',
      'cat no',
      6,
      completing('cat no', 4, 'notes\nrm -rf ~'),
      'tesrm -rf ~',
    ],
  ])('%s', (_name, line, cursor, r, keys) => expect(acceptKeys(line, cursor, r, 'code-point')).toBe(keys));

  // The line editor's units, as the shells erase them (erase-units.test.ts).
  const nfd = "printf '<%s>\\n' CAFE\u0301";
  const family = 'cat \u{1F468}\u200D\u{1F469}\u200D\u{1F467}-FAM';
  it.each<[string, string, number, Suggestion, EraseUnit, string]>([
    [
      'an NFD word in bash erases its letters, the mark with its letter',
      nfd,
      Array.from(nfd).length,
      completing(nfd, 16, 'cafe\u0301-nfd.txt'),
      'glibc-cluster',
      erase.repeat(4) + 'cafe\u0301-nfd.txt',
    ],
    [
      'the same word in a shell that erases code points',
      nfd,
      Array.from(nfd).length,
      completing(nfd, 16, 'cafe\u0301-nfd.txt'),
      'code-point',
      erase.repeat(5) + 'cafe\u0301-nfd.txt',
    ],
    [
      'a ZWJ sequence in fish: each joiner goes with the emoji before it',
      family,
      Array.from(family).length,
      completing(family, 4, '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}-family.txt'),
      'fish-cluster',
      erase.repeat(7) + '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}-family.txt',
    ],
    [
      'the cursor moves over a letter and its mark with one key',
      'cat E\u0301x y',
      4,
      row('z', { insert_start: 7, insert_end: 8 }),
      'glibc-cluster',
      right.repeat(2) + erase + 'z',
    ],
    [
      'the cursor moves back over an emoji and its selector with one key',
      'cat x \u2764\uFE0F',
      8,
      row('y', { insert_start: 4, insert_end: 5 }),
      'glibc-cluster',
      left.repeat(2) + erase + 'y',
    ],
    [
      'a range starting at a mark takes its letter along and types it again',
      'cat e\u0301\u0323',
      7,
      row('\u0300', { insert_start: 5, insert_end: 9 }),
      'glibc-cluster',
      erase + 'e\u0300',
    ],
  ])('%s', (_name, line, cursor, r, unit, keys) => expect(acceptKeys(line, cursor, r, unit)).toBe(keys));

  it.each([
    ['git ch', 6, completing('git ch', 4, 'checkout'), 'eckout'],
    ['git CH', 6, completing('git CH', 4, 'checkout'), 'eckout'],
    ['git ch', 5, completing('git ch', 4, 'checkout'), null],
    ['git ch', 6, completing('git c', 4, 'checkout'), null],
    ['git ch', 6, completing('git ch', 4, 'ch'), null],
    [
      'cat ./my\\ f',
      11,
      completing('cat ./my\\ f', 4, './my\\ file.txt', { display: 'my file.txt' }),
      'ile.txt',
    ],
    ['cat ./x', 7, completing('cat ./x', 4, "'./x;touch PWNED'", { display: 'x;touch PWNED' }), null],
  ])('%j with the cursor at %i ghosts %j', (line, cursor, r, ghost) =>
    expect(ghostSuffix(line, cursor, r)).toBe(ghost),
  );

  it.each([
    ['below the cursor', { left: 100, top: 100, width: 8, height: 17 }, { top: 121, placement: 'below' }],
    [
      'above the cursor near the bottom',
      { left: 100, top: 700, width: 8, height: 17 },
      { bottom: 104, placement: 'above' },
    ],
    [
      '8 px inside the right edge',
      { left: 900, top: 100, width: 8, height: 17 },
      { left: 472, placement: 'below' },
    ],
  ])('the popup stands %s', (_name, cell, expected) => {
    const place = placePopup(cell, 1000, 800);
    if ('top' in expected) expect(place.top).toBe(expected.top);
    if ('bottom' in expected) expect(place.bottom).toBe(expected.bottom);
    if ('left' in expected) expect(place.left).toBe(expected.left);
    expect(place.bottom !== undefined ? 'above' : 'below').toBe(expected.placement);
  });
});

describe('the popup store against the fake bridge', () => {
  let bridge: FakeBridge;
  let pane: ScreenPane;
  beforeEach(async () => {
    bridge = installFakeBridge().answer('terminal_suggest_dynamic', []);
    pane = await screenPane('s1', bridge);
    await pane.type('git ch');
  });
  afterEach(() => {
    act(() => store().close());
    pane.dispose();
    terminalModeTrackers.unregister('s1');
    useSettingsStore.setState(useSettingsStore.getInitialState());
  });

  it('opens with the first rows, merges the generator rows, and sends the line with its byte cursor', async () => {
    bridge
      .answer('terminal_suggest', [
        completing('git ch', 4, 'checkout'),
        completing('git ch', 4, 'cherry-pick'),
      ])
      .answer('terminal_suggest_dynamic', [
        completing('git ch', 4, 'chore/x', { tier: 'high', source: 'generator:git-branches' }),
      ]);
    await store().request('s1');
    expect(bridge.callsOf('terminal_suggest')).toEqual([
      { line: 'git ch', cursor: 6, cwd: '.', shell: '', paneId: 's1' },
    ]);
    expect(store()).toMatchObject({
      isOpen: true,
      ghostVisible: true,
      selectedIndex: 0,
      activeSessionId: 's1',
    });
    expect(store().suggestions.map((r) => r.display)).toEqual(['chore/x', 'checkout', 'cherry-pick']);
  });

  it('opens with generator rows when the first pass has none, and stays closed when both fail', async () => {
    bridge
      .answer('terminal_suggest', [])
      .answer('terminal_suggest_dynamic', [row('main', { source: 'generator:git-branches' })]);
    await store().request('s1');
    expect(store().isOpen).toBe(true);
    bridge.fail('terminal_suggest', 'engine').fail('terminal_suggest_dynamic', 'gen');
    await store().request('s1');
    expect(store()).toMatchObject({ isOpen: false, suggestions: [] });
  });

  it('a late answer for an older line never replaces the newer rows', async () => {
    let release: (rows: Suggestion[]) => void = () => {};
    bridge.on('terminal_suggest', ({ line }) =>
      line === 'git ch' ? new Promise<Suggestion[]>((r) => (release = r)) : [row('newer')],
    );
    const older = store().request('s1');
    await pane.type('e');
    await store().request('s1');
    release([row('older')]);
    await older;
    expect(store().suggestions.map((r) => r.display)).toEqual(['newer']);
    expect(bridge.callsOf('terminal_suggest_dynamic')).toHaveLength(1);
  });

  it('a close turns the running request into a no-op', async () => {
    let release: (rows: Suggestion[]) => void = () => {};
    bridge.on('terminal_suggest', () => new Promise<Suggestion[]>((r) => (release = r)));
    const pending = store().request('s1');
    store().close();
    release([row('late')]);
    await pending;
    expect(store()).toMatchObject({ isOpen: false, suggestions: [] });
  });

  it('sends the pane to the AI only while Terminal AI is on, as its notice says', async () => {
    useSettingsStore.setState({
      terminalAiEnabled: false,
      terminalAiKeyConfigured: true,
      terminalCompleterLlmSourceDisabled: false,
    });
    bridge.answer('analytics_track', null).answer('terminal_suggest', [completing('git ch', 4, 'checkout')]);
    await store().request('s1');
    expect(bridge.callsOf('terminal_complete')).toEqual([]);
    expect(store()).toMatchObject({ aiPending: false, aiReturnedEmpty: false });
  });

  it('shows "no AI suggestions" when the AI adds nothing new', async () => {
    useSettingsStore.setState({
      terminalAiEnabled: true,
      terminalAiKeyConfigured: true,
      terminalCompleterLlmSourceDisabled: false,
    });
    bridge
      .answer('analytics_track', null)
      .answer('terminal_suggest', [completing('git ch', 4, 'checkout')])
      .answer('terminal_complete', ['checkout', 'git ch']);
    await store().request('s1');
    expect(store()).toMatchObject({ aiPending: false, aiReturnedEmpty: true });
    expect(bridge.callsOf('terminal_complete')[0]).toMatchObject({
      request: { prompt: 'git ch', current_line: 'git ch', cwd: '.' },
    });
    bridge.answer('terminal_complete', ['git checkout -b topic']);
    await store().request('s1');
    expect(store().suggestions.map((r) => r.source)).toEqual(['spec', 'llm']);
    expect(store().aiReturnedEmpty).toBe(false);
  });

  it('accepting types only the rest; a folder row continues, a file row closes', async () => {
    bridge.answer('terminal_suggest', [completing('git ch', 4, 'checkout')]);
    await store().request('s1');
    await store().accept();
    expect(bridge.callsOf('write_session')).toEqual([{ paneId: 's1', data: bytes('eckout') }]);
    expect(shellLineShadows.get('s1')?.getLine()).toBe('git checkout');
    expect(store().isOpen).toBe(false);

    await pane.type(' sr');
    bridge.answer('terminal_suggest', [completing('git checkout sr', 13, 'src/', { kind: 'directory' })]);
    await store().request('s1');
    await store().accept();
    expect(bridge.callsOf('terminal_suggest').at(-1)).toMatchObject({ line: 'git checkout src/' });
    expect(store().isOpen).toBe(true);
  });

  it('takes the popup keys, and lets Enter run the line unless the selection moved', async () => {
    bridge.answer('terminal_suggest', [
      completing('git ch', 4, 'checkout'),
      completing('git ch', 4, 'cherry-pick'),
    ]);
    await store().request('s1');
    const model = shellLineShadows.get('s1');
    const ctx = { sessionId: 's1', tracker: null, model, openFindBar: () => {}, send: () => {} };
    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent('keydown', { cancelable: true, ...init });
      return [handleCompletionKey(e, ctx), e.defaultPrevented];
    };
    expect(press({ key: 'a' })).toEqual([false, false]);
    expect(press({ key: 'ArrowUp' })).toEqual([true, true]);
    expect(store().selectedIndex).toBe(1);
    expect(press({ key: 'Tab', shiftKey: true })).toEqual([true, true]);
    expect(store().selectedIndex).toBe(0);
    expect(press({ key: 'ArrowDown', ctrlKey: true })).toEqual([false, false]);
    expect(press({ key: 'ArrowRight', ctrlKey: true })).toEqual([false, false]);
    store().markLineDirty();
    expect(press({ key: 'Enter' })).toEqual([false, false]);
    expect(store().isOpen).toBe(false);
    expect(bridge.callsOf('write_session')).toEqual([]);

    await store().request('s1');
    press({ key: 'ArrowDown' });
    expect(press({ key: 'Enter' })).toEqual([true, true]);
    await Promise.resolve();
    expect(bridge.callsOf('write_session')).toEqual([{ paneId: 's1', data: bytes('erry-pick') }]);
    expect(bytes('erry-pick')).not.toContain(13);
  });

  it('auto-triggers only at a marked prompt, once per line, and closes on a blank line', async () => {
    bridge.answer('terminal_suggest', [row('checkout')]);
    const state = { lastFiredLine: null as string | null };
    autoTrigger('s1', state);
    expect(bridge.callsOf('terminal_suggest')).toHaveLength(0);
    terminalModeTrackers.register('s1').consumeOutput(new TextEncoder().encode('\x1b]133;B\x07\x1b[?2004h'));
    autoTrigger('s1', state);
    autoTrigger('s1', state);
    await Promise.resolve();
    expect(bridge.callsOf('terminal_suggest')).toHaveLength(1);
    await act(async () => {});
    expect(store().isOpen).toBe(true);
    shellLineShadows.get('s1')?.consumeInput('\x15');
    await pane.show('\b'.repeat(6) + '\x1b[K');
    autoTrigger('s1', state);
    expect(store().isOpen).toBe(false);
    expect(state.lastFiredLine).toBeNull();
  });

  describe('a line the shell changed itself', () => {
    beforeEach(async () => {
      shellLineShadows.get('s1')?.reset();
      await pane.show('\b'.repeat(6) + '\x1b[K');
      terminalModeTrackers.register('s1').consumeOutput(new TextEncoder().encode('\x1b]133;B\x07'));
    });

    it('after the shell completed the word, the pause asks for the line the screen shows', async () => {
      bridge.answer('terminal_suggest', [completing('ec', 0, 'echo')]);
      shellLineShadows.get('s1')?.consumeInput('ec\t');
      await pane.show('echo ');
      autoTrigger('s1', { lastFiredLine: null });
      await act(async () => {});
      expect(bridge.callsOf('terminal_suggest')).toMatchObject([{ line: 'echo ', cursor: 5 }]);
      expect(shellLineShadows.get('s1')?.getLine()).toBe('echo ');
    });

    it('with the line recalled by vi mode (cursor at its start), nothing is asked or offered', async () => {
      bridge.answer('terminal_suggest', [completing('k', 0, 'kill')]);
      await pane.type('ls -la\r');
      await pane.show('\r\n' + kMarkedPrompt + 'ls -la\x1b[6D');
      shellLineShadows.get('s1')?.consumeInput('\x1bk');
      autoTrigger('s1', { lastFiredLine: null });
      await store().request('s1');
      expect(bridge.callsOf('terminal_suggest')).toEqual([]);
      expect(store().isOpen).toBe(false);
    });

    it('rows for a line the shell changed meanwhile are not offered, and a stale accept types nothing', async () => {
      await pane.type('git ch');
      bridge.on('terminal_suggest', async () => {
        // The shell redraws its line while the engine answers (a binding of its own, say).
        await pane.show('\b\b\x1b[Kstatus');
        return [completing('git ch', 4, 'checkout')];
      });
      await store().request('s1');
      expect(store().isOpen).toBe(false);
      expect(shellLineShadows.get('s1')?.getLine()).toBe('git status');

      // The same while the generators answer: the rows shown so far go too.
      bridge.answer('terminal_suggest', [completing('git status', 4, 'stash')]);
      bridge.on('terminal_suggest_dynamic', async () => {
        await pane.show('\b\x1b[Kh');
        return [];
      });
      await store().request('s1');
      expect(store()).toMatchObject({ isOpen: false, suggestions: [] });
      expect(shellLineShadows.get('s1')?.getLine()).toBe('git statuh');

      bridge
        .answer('terminal_suggest', [completing('git statuh', 4, 'stash')])
        .answer('terminal_suggest_dynamic', []);
      await store().request('s1');
      expect(store().isOpen).toBe(true);
      await pane.show('\x1b[6D\x1b[K');
      await store().accept();
      expect(bridge.callsOf('write_session')).toEqual([]);
      expect(store().isOpen).toBe(false);
    });
  });
});

describe('drawing the popup', () => {
  beforeEach(() => {
    installFakeBridge().answer('write_session', null);
    shellLineShadows.register('s1').consumeInput('git ch');
  });
  afterEach(() => {
    act(() => store().close());
    shellLineShadows.unregister('s1');
  });

  it('shows nine rows around the selection, the footer position and the preview', () => {
    const rows = Array.from({ length: 10 }, (_, i) => row(`opt${i + 1}`, { description: `about ${i + 1}` }));
    act(() =>
      useCompletionPopupStore.setState({
        isOpen: true,
        activeSessionId: 's1',
        suggestions: rows,
        selectedIndex: 9,
      }),
    );
    render(<CompletionOverlays />);
    const list = screen.getByRole('listbox', { name: 'Command completions' });
    const shown = [...list.querySelectorAll('[role="option"]')].map((o) => o.textContent);
    expect(shown).toHaveLength(9);
    expect(shown[0]).toContain('opt2');
    expect(screen.getByTestId('completion-position')).toHaveTextContent('10/10');
    expect(screen.getByTestId('completion-preview')).toHaveTextContent('opt10about 10');
    // No terminal: centred at 16 % of the window height.
    expect(screen.getByTestId('completion-popup').style.top).toBe(`${window.innerHeight * 0.16}px`);
    fireEvent.mouseDown(document.body);
    expect(store().isOpen).toBe(false);
  });

  it('closes when the keyboard leaves its pane, and stays while the pane keeps it', () => {
    const pane = document.body.appendChild(document.createElement('div'));
    const input = pane.appendChild(document.createElement('textarea'));
    const dialog = document.body.appendChild(document.createElement('button'));
    const terminal = new FakeTerminal();
    terminal.open(pane);
    TerminalRegistry.register(
      's1',
      terminal as unknown as Terminal,
      new FakeFitAddon() as unknown as FitAddon,
    );
    try {
      act(() =>
        useCompletionPopupStore.setState({
          isOpen: true,
          activeSessionId: 's1',
          suggestions: [row('checkout')],
        }),
      );
      render(<CompletionOverlays />);
      act(() => input.focus());
      expect(store().isOpen).toBe(true);
      act(() => dialog.focus());
      expect(store().isOpen).toBe(false);
    } finally {
      TerminalRegistry.unregister('s1');
      pane.remove();
      dialog.remove();
    }
  });

  it('fetches the drawing code on the first key in a pane, so the first popup is drawn as it opens', async () => {
    render(<CompletionMount />);
    act(() => terminalPaneHooks.markLineDirty?.('s1'));
    await vi.waitFor(() => expect(completionOverlays()).not.toBeNull());
    act(() =>
      useCompletionPopupStore.setState({
        isOpen: true,
        activeSessionId: 's1',
        suggestions: [row('checkout')],
      }),
    );
    expect(screen.getByTestId('completion-popup')).toHaveTextContent('checkout');
  });

  it('draws the ghost text for a row that continues the line, hides it on the next keystroke and while the screen shows another line', async () => {
    const pane = await screenPane('s1');
    await pane.show('git ch');
    act(() =>
      useCompletionPopupStore.setState({
        isOpen: true,
        ghostVisible: true,
        activeSessionId: 's1',
        suggestions: [completing('git ch', 4, 'checkout')],
      }),
    );
    const { rerender } = render(<CompletionOverlays />);
    expect(screen.getByTestId('completion-ghost')).toHaveTextContent('eckout');
    act(() => store().markLineDirty());
    expect(screen.queryByTestId('completion-ghost')).toBeNull();
    act(() => useCompletionPopupStore.setState({ ghostVisible: true }));
    expect(screen.getByTestId('completion-ghost')).toHaveTextContent('eckout');
    // The shell completed the word itself.
    await pane.show('eckout ');
    rerender(<CompletionOverlays />);
    expect(screen.queryByTestId('completion-ghost')).toBeNull();
    pane.dispose();
  });
});
