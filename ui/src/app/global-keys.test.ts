import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../analytics/analytics';
import { useCommandHistoryOverlayStore } from '../history/command-history-overlay-store';
import { buildBindings, useKeybindingsStore } from '../keybindings/keybindings-store';
import { comboFromEvent } from '../keybindings/combo';
import { settingsDefaults, useSettingsStore } from '../settings/settings-store';
import { useTabsStore, type Tab, type TabsState } from '../tabs/tabs-store';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { installFakeBridge } from '../test/installFake';
import { leaves } from '../tabs/layout';
import { dispatchGlobalKeydown, guardReloadKeys, type GlobalKeyHandlers } from './global-keys';

const initialTabs = useTabsStore.getState();
const tab = (id: string, workspaceId: string, layout: Tab['layout'] = `${id}-pane`): Tab => ({
  id,
  workspaceId,
  name: id,
  order: 0,
  layout,
});

let handlers: { [K in keyof GlobalKeyHandlers]: ReturnType<typeof vi.fn> };
beforeEach(() => {
  installFakeBridge().answer('update_setting', null);
  useTabsStore.setState(initialTabs, true);
  useSettingsStore.setState({ ...settingsDefaults });
  useKeybindingsStore.setState({ bindings: buildBindings([]) });
  handlers = { toggleSidebar: vi.fn(), togglePalette: vi.fn(), toggleSettings: vi.fn() };
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => {
    fn(0);
    return 0;
  });
});
afterEach(() => {
  document.body.innerHTML = '';
});

/** Dispatches a keydown on `target` through the handler and returns the event. */
function press(init: KeyboardEventInit, target: Element = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  const stop = vi.spyOn(event, 'stopPropagation');
  target.addEventListener('keydown', (e) => dispatchGlobalKeydown(e as KeyboardEvent, handlers), {
    once: true,
  });
  target.dispatchEvent(event);
  Object.defineProperty(event, 'stopped', { value: stop.mock.calls.length > 0 });
  return event;
}
function element(html: string, selector: string): Element {
  document.body.innerHTML = html;
  return document.querySelector(selector) as Element;
}

describe('key combinations', () => {
  it.each([
    [{ key: 't', ctrlKey: true }, 'Ctrl+T'],
    [{ key: 'D', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+D'],
    [{ key: 'ArrowRight', ctrlKey: true, altKey: true }, 'Ctrl+Alt+ArrowRight'],
    [{ key: 'b', metaKey: true, ctrlKey: true }, 'Meta+Ctrl+B'],
    [{ key: 'Control', ctrlKey: true }, 'Ctrl'],
    [{ key: 'F5' }, 'F5'],
    [{ key: ',', ctrlKey: true }, 'Ctrl+,'],
    [{ key: 'Unidentified', code: 'Tab', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+Tab'],
  ])('%j is "%s"', (init, combo) => {
    expect(comboFromEvent(new KeyboardEvent('keydown', init))).toBe(combo);
  });
});

describe('Ctrl+B', () => {
  it.each([
    ['the page', '<div id="t"></div>', '#t', true],
    ['a terminal', '<div class="xterm"><textarea id="t"></textarea></div>', '#t', true],
    ['the file search box', '<input id="t">', '#t', false],
    ['a code editor', '<div class="cm-editor"><div id="t"></div></div>', '#t', false],
    ['an editable block', '<div contenteditable=""><span id="t"></span></div>', '#t', false],
    ['a textbox role', '<div role="textbox" id="t"></div>', '#t', false],
  ])('from %s toggles the sidebar: %s', (_where, html, selector, toggles) => {
    const e = press({ key: 'b', ctrlKey: true }, element(html, selector));
    expect(handlers.toggleSidebar).toHaveBeenCalledTimes(toggles ? 1 : 0);
    expect(e.defaultPrevented).toBe(toggles);
    expect((e as unknown as { stopped: boolean }).stopped).toBe(toggles);
  });

  it('Meta+B toggles; Ctrl+Shift+B does not', () => {
    press({ key: 'b', metaKey: true });
    press({ key: 'B', ctrlKey: true, shiftKey: true });
    expect(handlers.toggleSidebar).toHaveBeenCalledTimes(1);
  });
});

describe('fixed shortcuts', () => {
  it('Ctrl+K toggles the palette and Ctrl+, the settings, from a terminal too', () => {
    const terminal = element('<div class="xterm"><textarea id="t"></textarea></div>', '#t');
    expect(press({ key: 'k', ctrlKey: true }, terminal).defaultPrevented).toBe(true);
    press({ key: ',', ctrlKey: true }, terminal);
    expect(handlers.togglePalette).toHaveBeenCalledTimes(1);
    expect(handlers.toggleSettings).toHaveBeenCalledTimes(1);
  });
});

describe('tab cycling', () => {
  const setTabs = (tabs: Tab[], activeTabId: string) =>
    useTabsStore.setState({ tabs, activeTabId, currentWorkspaceId: 'w' });

  it('wraps from the last tab to the first and back, within the current workspace', () => {
    setTabs([tab('a', 'w'), tab('x', 'other'), tab('b', 'w'), tab('c', 'w')], 'c');
    press({ key: 'Tab', ctrlKey: true });
    expect(useTabsStore.getState().activeTabId).toBe('a');
    press({ key: 'Tab', ctrlKey: true, shiftKey: true });
    expect(useTabsStore.getState().activeTabId).toBe('c');
    press({ key: 'Tab', ctrlKey: true });
    press({ key: 'Tab', ctrlKey: true });
    expect(useTabsStore.getState().activeTabId).toBe('b');
  });

  it('does nothing with one tab in the workspace', () => {
    setTabs([tab('a', 'w'), tab('x', 'other')], 'a');
    const e = press({ key: 'Tab', ctrlKey: true });
    expect(useTabsStore.getState().activeTabId).toBe('a');
    expect(e.defaultPrevented).toBe(true);
  });

  it("focuses the then focused pane's terminal", () => {
    const focus = vi.spyOn(TerminalRegistry, 'focus');
    // Activating a tab focuses its first pane.
    setTabs([tab('a', 'w'), tab('b', 'w', 'p')], 'a');
    useTabsStore.setState({
      focusedPaneId: 'a-pane',
      panes: { p: { id: 'p', type: 'terminal', sessionId: 's1' } },
    });
    press({ key: 'Tab', ctrlKey: true });
    expect(focus).toHaveBeenCalledWith('s1');
  });
});

describe('pane cycling', () => {
  const layout: Tab['layout'] = {
    direction: 'row',
    first: 'p1',
    second: { direction: 'column', first: 'p2', second: 'p3', splitPercentage: 50 },
    splitPercentage: 50,
  };
  const next = { key: 'ArrowRight', ctrlKey: true, altKey: true };
  const prev = { key: 'ArrowLeft', ctrlKey: true, altKey: true };

  it('takes the panes depth first', () => {
    expect(leaves(layout)).toEqual(['p1', 'p2', 'p3']);
  });

  it('wraps over three panes, from inside an input too', () => {
    useTabsStore.setState({ tabs: [tab('t', 'default', layout)], activeTabId: 't', focusedPaneId: 'p3' });
    press(next, element('<input id="t">', '#t'));
    expect(useTabsStore.getState().focusedPaneId).toBe('p1');
    press(prev);
    expect(useTabsStore.getState().focusedPaneId).toBe('p3');
  });

  it.each<[string, Partial<TabsState>]>([
    [
      'a diff tab',
      {
        tabs: [
          {
            ...tab('t', 'default', layout),
            diffInfo: { repoPath: '/r', filePath: 'f', staged: false, base: 'Head' },
          },
        ],
      },
    ],
    ['one pane', { tabs: [tab('t', 'default', 'p1')], focusedPaneId: 'p1' }],
    ['no focused pane', { tabs: [tab('t', 'default', layout)], focusedPaneId: null }],
  ])('does nothing for %s', (_name, state) => {
    useTabsStore.setState({ activeTabId: 't', focusedPaneId: 'p1', ...state });
    const before = useTabsStore.getState().focusedPaneId;
    press(next);
    expect(useTabsStore.getState().focusedPaneId).toBe(before);
  });

  it('follows a custom binding', () => {
    useKeybindingsStore.setState({
      bindings: buildBindings([{ action_id: 'focus-next-pane', binding: 'Ctrl+Alt+N' }]),
    });
    useTabsStore.setState({ tabs: [tab('t', 'default', layout)], activeTabId: 't', focusedPaneId: 'p1' });
    press(next);
    expect(useTabsStore.getState().focusedPaneId).toBe('p1');
    press({ key: 'n', ctrlKey: true, altKey: true });
    expect(useTabsStore.getState().focusedPaneId).toBe('p2');
  });
});

describe('keys the frame takes', () => {
  it.each([
    ['Ctrl+B', { key: 'b', ctrlKey: true }],
    ['Ctrl+K', { key: 'k', ctrlKey: true }],
    ['Ctrl+,', { key: ',', ctrlKey: true }],
    ['Ctrl+Tab', { key: 'Tab', ctrlKey: true }],
    ['Ctrl+Shift+Tab', { key: 'Tab', ctrlKey: true, shiftKey: true }],
    ['the next-pane key', { key: 'ArrowRight', ctrlKey: true, altKey: true }],
    ['the previous-pane key', { key: 'ArrowLeft', ctrlKey: true, altKey: true }],
  ])('%s never reaches the terminal it was pressed in', (_name, init) => {
    const terminal = element('<div class="xterm"><textarea id="t"></textarea></div>', '#t');
    const reached = vi.fn();
    terminal.addEventListener('keydown', reached);
    const onKey = (e: Event) => dispatchGlobalKeydown(e as KeyboardEvent, handlers);
    document.addEventListener('keydown', onKey, { capture: true });
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    terminal.dispatchEvent(e);
    document.removeEventListener('keydown', onKey, { capture: true });
    expect(reached).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(true);
  });
});

describe('palette actions by key', () => {
  it('runs the bound action with the tabs-store operations and reports it', () => {
    const splitPane = vi.fn();
    const track = vi.spyOn(analytics, 'track');
    useTabsStore.setState({
      tabs: [tab('t', 'default')],
      activeTabId: 't',
      focusedPaneId: 't-pane',
      splitPane,
    } as Partial<TabsState>);
    const e = press({ key: 'D', ctrlKey: true, shiftKey: true });
    expect(splitPane).toHaveBeenCalledWith('t', 't-pane', 'row');
    expect(e.defaultPrevented).toBe(true);
    expect(track).toHaveBeenCalledWith('command_palette_action', { action_id: 'split-right' });
  });

  it('leaves keys inside a terminal to the terminal', () => {
    const addTab = vi.fn();
    useTabsStore.setState({ addTab } as Partial<TabsState>);
    const e = press(
      { key: 't', ctrlKey: true },
      element('<div class="xterm"><textarea id="t"></textarea></div>', '#t'),
    );
    expect(addTab).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
  });

  // Which bound keys pressed in a terminal run their action (and never reach
  // the shell) and which go on to the shell untouched.
  it.each<[string, { action_id: string; binding: string }[], KeyboardEventInit, string | null]>([
    ['Ctrl+Shift+D splits right', [], { key: 'D', ctrlKey: true, shiftKey: true }, 'split row'],
    ['Ctrl+Shift+E splits down', [], { key: 'E', ctrlKey: true, shiftKey: true }, 'split column'],
    ['Ctrl+W stays with the shell', [], { key: 'w', ctrlKey: true }, null],
    ['Ctrl+T stays with the shell', [], { key: 't', ctrlKey: true }, null],
    ['Ctrl+Shift+T opens a tab', [], { key: 'T', ctrlKey: true, shiftKey: true }, 'tab'],
    ['Ctrl+Shift+W closes the pane', [], { key: 'W', ctrlKey: true, shiftKey: true }, 'close'],
    [
      'Ctrl+Shift+T stays with the shell once new-tab has a key of its own',
      [{ action_id: 'new-tab', binding: 'F2' }],
      { key: 'T', ctrlKey: true, shiftKey: true },
      null,
    ],
    ['Ctrl+S stays with the shell', [], { key: 's', ctrlKey: true }, null],
    ['Ctrl+O stays with the shell', [], { key: 'o', ctrlKey: true }, null],
    [
      "the user's Ctrl+Shift+T opens a tab",
      [{ action_id: 'new-tab', binding: 'Ctrl+Shift+T' }],
      { key: 'T', ctrlKey: true, shiftKey: true },
      'tab',
    ],
    [
      "the user's Ctrl+Y closes the pane",
      [{ action_id: 'close-pane', binding: 'Ctrl+Y' }],
      { key: 'y', ctrlKey: true },
      'close',
    ],
    ["the user's F2 opens a tab", [{ action_id: 'new-tab', binding: 'F2' }], { key: 'F2' }, 'tab'],
    [
      "the user's plain letter types",
      [{ action_id: 'new-tab', binding: 'Shift+N' }],
      { key: 'N', shiftKey: true },
      null,
    ],
    [
      "the user's Ask AI key is left to the terminal's own handling",
      [{ action_id: 'terminal.askAi', binding: 'Ctrl+Shift+A' }],
      { key: 'A', ctrlKey: true, shiftKey: true },
      null,
    ],
  ])('in a terminal: %s', (_name, rows, init, ran) => {
    const addTab = vi.fn();
    const splitPane = vi.fn();
    const closePane = vi.fn();
    useKeybindingsStore.setState({ bindings: buildBindings(rows) });
    useTabsStore.setState({
      tabs: [tab('t', 'default')],
      activeTabId: 't',
      focusedPaneId: 't-pane',
      addTab,
      splitPane,
      closePane,
    } as Partial<TabsState>);
    const terminal = element('<div class="xterm"><textarea id="t"></textarea></div>', '#t');
    const reached = vi.fn();
    terminal.addEventListener('keydown', reached);
    const onKey = (e: Event) => dispatchGlobalKeydown(e as KeyboardEvent, handlers);
    document.addEventListener('keydown', onKey, { capture: true });
    terminal.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    document.removeEventListener('keydown', onKey, { capture: true });

    const runs = [
      ...addTab.mock.calls.map(() => 'tab'),
      ...splitPane.mock.calls.map((c) => `split ${String(c[2])}`),
      ...closePane.mock.calls.map(() => 'close'),
    ];
    expect(runs).toEqual(ran === null ? [] : [ran]);
    expect(reached).toHaveBeenCalledTimes(ran === null ? 1 : 0);
  });

  it('without an active tab warns and still runs the action', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const addTab = vi.fn();
    useTabsStore.setState({ addTab } as Partial<TabsState>);
    press({ key: 't', ctrlKey: true });
    expect(addTab).toHaveBeenCalledWith('default');
    expect(warn).toHaveBeenCalledWith(
      '[keybindings] Combo Ctrl+T matched "New Terminal Tab" but activeTabId is null — no-op',
    );
  });

  it('a binding whose action is unknown runs nothing and is logged', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    useKeybindingsStore.setState({
      bindings: [
        { actionId: 'gone', label: 'Gone', group: 'View', defaultBinding: null, customBinding: 'Ctrl+J' },
      ],
    });
    const e = press({ key: 'j', ctrlKey: true });
    expect(e.defaultPrevented).toBe(false);
    expect(warn).toHaveBeenCalledWith(
      '[keybindings] Combo Ctrl+J matched actionId "gone" but no PaletteAction found',
    );
  });

  it("the command-history action opens the overlay for the focused pane's session", () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    useKeybindingsStore.setState({
      bindings: buildBindings([{ action_id: 'open-command-history', binding: 'Ctrl+H' }]),
    });
    useTabsStore.setState({
      focusedPaneId: 'p',
      panes: { p: { id: 'p', type: 'terminal', sessionId: 's9' } },
    });
    press({ key: 'h', ctrlKey: true });
    expect(useCommandHistoryOverlayStore.getState()).toMatchObject({ isOpen: true, activePaneId: 's9' });
  });
});

describe('the F5/F12 guard', () => {
  it.each([
    [{ key: 'F5' }, true],
    [{ key: 'F12' }, true],
    [{ key: 'F5', ctrlKey: true }, false],
    [{ key: 'F12', shiftKey: true }, false],
    [{ key: 'F4' }, false],
  ])('%j swallowed: %s', (init, swallowed) => {
    const later = vi.fn();
    document.addEventListener('keydown', guardReloadKeys, { capture: true });
    document.addEventListener('keydown', later, { capture: true });
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(e);
    document.removeEventListener('keydown', guardReloadKeys, { capture: true });
    document.removeEventListener('keydown', later, { capture: true });
    expect(e.defaultPrevented).toBe(swallowed);
    expect(later).toHaveBeenCalledTimes(swallowed ? 0 : 1);
  });
});
