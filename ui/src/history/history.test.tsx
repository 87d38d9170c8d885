import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import type { CommandEntry } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { useTabsStore } from '../tabs/tabs-store';
import { shellLineShadows } from '../terminal/shell-line-shadow';
import { terminalModeTrackers } from '../terminal/terminal-mode-tracker';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { useNotificationsStore } from '../notifications/notifications-store';
import CommandHistoryOverlay from './CommandHistoryOverlay';
import { CommandHistoryMount } from './CommandHistoryMount';
import { useCommandHistoryOverlayStore } from './command-history-overlay-store';
import { openCommandHistory } from './history-actions';
import { ageText, exitText, insertableText, pageIndicator } from './history-view';
import { damagedHistoryBody, kDamagedHistoryTitle } from './history-notice';

function entry(id: number, command: string, extra: Partial<CommandEntry> = {}): CommandEntry {
  return {
    id,
    command,
    cwd: '/w',
    exit_code: 0,
    duration_ms: 5,
    workspace_id: 'ws',
    pane_id: 's1',
    shell: 'bash',
    started_at: new Date().toISOString(),
    ...extra,
  };
}

describe('row texts', () => {
  const now = Date.parse('2026-01-01T00:00:00Z');
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [ago(0), '0s ago'],
    [ago(59), '59s ago'],
    [ago(60), '1m ago'],
    [ago(90), '1m ago'],
    [ago(3600 * 23), '23h ago'],
    [ago(86400 * 29), '29d ago'],
    [ago(86400 * 30), '1mo ago'],
    [ago(86400 * 400), '1y ago'],
    [new Date(now + 5000).toISOString(), '0s ago'],
    ['not a date', 'unknown'],
  ])('started %s shows %s', (started, text) => expect(ageText(started, now)).toBe(text));

  it.each([
    [0, 'ok'],
    [2, 'exit 2'],
    [null, '?'],
    [-1, 'exit -1'],
  ])('exit code %s shows %s', (code, text) => expect(exitText(code)).toBe(text));

  it.each([
    [0, 0, '[1/1]'],
    [24, 25, '[3/3]'],
    [9, 25, '[1/3]'],
    [10, 25, '[2/3]'],
  ])('selection %i of %i is page %s', (selected, count, text) =>
    expect(pageIndicator(selected, count)).toBe(text),
  );
});

describe('the text a recorded command inserts', () => {
  it.each([
    ['git status', false, 'git status'],
    ['echo a\necho b', false, 'echo a echo b'],
    ['echo a\r\necho b', false, 'echo a echo b'],
    ['echo a\necho b', true, '\x1b[200~echo a\necho b\x1b[201~'],
    ['printf "\x1b[31m"', false, 'printf "[31m"'],
    ['one line', true, 'one line'],
  ])('%j (bracketed paste %s) becomes %j', (command, paste, text) =>
    expect(insertableText(command, paste)).toBe(text),
  );
});

describe('CommandHistoryOverlay', () => {
  let bridge: FakeBridge;

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge().answer('analytics_track', null).answer('insert_into_pane', null);
    useTabsStore.setState({
      tabs: [{ id: 't1', workspaceId: 'ws', name: 'T', order: 0, layout: 'p1' }],
      panes: { p1: { id: 'p1', type: 'terminal', sessionId: 's1' } },
      activeTabId: 't1',
      focusedPaneId: 'p1',
    });
  });
  afterEach(() => {
    act(() => useCommandHistoryOverlayStore.getState().close());
    vi.useRealTimers();
    useSettingsStore.setState(useSettingsStore.getInitialState());
    useTabsStore.setState(useTabsStore.getInitialState());
    terminalModeTrackers.unregister('s1');
    shellLineShadows.unregister('s1');
  });

  const searches = () => bridge.callsOf('search_history');
  const settle = () => act(() => vi.advanceTimersByTimeAsync(60));
  const key = (init: KeyboardEventInit) => act(() => void fireEvent.keyDown(document, init));

  async function open(results: CommandEntry[]) {
    bridge.answer('search_history', results);
    render(<CommandHistoryOverlay />);
    act(() => useCommandHistoryOverlayStore.getState().open('s1'));
    await settle();
  }

  it('shows the newest command last and selected, and moves within bounds', async () => {
    await open(Array.from({ length: 25 }, (_, i) => entry(25 - i, `cmd ${25 - i}`)));
    expect(searches()).toEqual([
      { query: '', scope: { kind: 'workspace', workspace_id: 'ws' }, limit: 1000, paneId: 's1' },
    ]);
    expect(screen.getByTestId('command-history-row-24')).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByTestId('command-history-row-24')).toHaveTextContent('cmd 25');
    expect(screen.getByText('[3/3]')).toBeInTheDocument();
    expect(screen.getByText(/\(25 commands\) \[WORKSPACE\]/)).toBeInTheDocument();
    key({ key: 'ArrowDown' });
    expect(screen.getByTestId('command-history-row-24')).toHaveAttribute('aria-selected', 'true');
    key({ key: 'PageUp' });
    expect(screen.getByTestId('command-history-row-14')).toHaveAttribute('aria-selected', 'true');
    key({ key: 'PageUp' });
    key({ key: 'PageUp' });
    expect(screen.getByTestId('command-history-row-0')).toHaveAttribute('aria-selected', 'true');
    key({ key: 'PageDown' });
    expect(screen.getByText('[2/3]')).toBeInTheDocument();
  });

  it('keeps only the rows around the selection in the document for a long list', async () => {
    await open(Array.from({ length: 1000 }, (_, i) => entry(1000 - i, `cmd ${1000 - i}`)));
    expect(document.querySelectorAll('[role="option"]').length).toBeLessThan(100);
    expect(screen.getByTestId('command-history-row-999')).toHaveAttribute('aria-selected', 'true');
    for (let i = 0; i < 5; i++) key({ key: 'PageUp' });
    expect(screen.getByTestId('command-history-row-949')).toHaveTextContent('cmd 950');
    expect(screen.getByText('[95/100]')).toBeInTheDocument();
  });

  it('says a failed search in place of the list, and the next good one clears it', async () => {
    await open([entry(1, 'old row')]);
    bridge.fail('search_history', 'database is locked');
    const input = screen.getByTestId('command-history-input');
    act(() => void fireEvent.change(input, { target: { value: 'git' } }));
    await settle();
    expect(screen.getByText('-- search failed: database is locked --')).toBeInTheDocument();
    expect(screen.queryByText('old row')).toBeNull();
    bridge.answer('search_history', [entry(2, 'git status')]);
    act(() => void fireEvent.change(input, { target: { value: 'git s' } }));
    await settle();
    expect(screen.queryByText(/search failed/)).toBeNull();
    expect(screen.getByTestId('command-history-row-0')).toHaveTextContent('git status');
  });

  it("labels a command of the sh family with its open pane's shell, and with nothing once the pane is gone", async () => {
    TerminalRegistry.register('zsh-pane', {} as Terminal, {} as FitAddon);
    TerminalRegistry.setShell('zsh-pane', '/usr/bin/zsh');
    await open([
      entry(3, 'ls', { shell: 'bash', pane_id: 'zsh-pane' }),
      entry(2, 'pwd', { shell: 'bash', pane_id: 'closed-pane' }),
      entry(1, 'dir', { shell: 'pwsh' }),
    ]);
    TerminalRegistry.unregister('zsh-pane');
    expect(screen.getByTestId('command-history-row-0')).toHaveTextContent('[pwsh]');
    expect(screen.getByTestId('command-history-row-1')).not.toHaveTextContent('[');
    expect(screen.getByTestId('command-history-row-2')).toHaveTextContent('[zsh]');
    expect(screen.queryByText(/\[(bash|sh)\]/)).toBeNull();
  });

  it('sends one search for a burst of typing', async () => {
    await open([]);
    expect(screen.getByText('-- no history --')).toBeInTheDocument();
    const input = screen.getByTestId('command-history-input');
    for (const q of ['g', 'gi', 'git']) {
      act(() => void fireEvent.change(input, { target: { value: q } }));
      await act(() => vi.advanceTimersByTimeAsync(10));
    }
    await settle();
    expect(searches().map((c) => c.query)).toEqual(['', 'git']);
    expect(screen.getByText('-- no matches --')).toBeInTheDocument();
  });

  it('a slower answer for an older query does not replace the newer list', async () => {
    await open([]);
    let release: (v: CommandEntry[]) => void = () => {};
    bridge.on('search_history', ({ query }) =>
      query === 'old' ? new Promise<CommandEntry[]>((r) => (release = r)) : [entry(2, 'newer')],
    );
    const input = screen.getByTestId('command-history-input');
    act(() => void fireEvent.change(input, { target: { value: 'old' } }));
    await settle();
    act(() => void fireEvent.change(input, { target: { value: 'new' } }));
    await settle();
    await act(async () => release([entry(1, 'older')]));
    expect(screen.getByTestId('command-history-row-0')).toHaveTextContent('newer');
    expect(screen.queryByText('older')).toBeNull();
  });

  it('cycles the scope with Ctrl+D and Ctrl+G, and says when the folder is unknown', async () => {
    await open([entry(1, 'ls')]);
    key({ key: 'd', ctrlKey: true });
    await settle();
    expect(screen.getByText('-- current directory unknown --')).toBeInTheDocument();
    expect(screen.getByText(/\[DIR:\(unknown\)\]/)).toBeInTheDocument();
    key({ key: 'G', metaKey: true });
    await settle();
    expect(screen.getByText(/\[GLOBAL\]/)).toBeInTheDocument();
    key({ key: 'd', ctrlKey: true });
    await settle();
    expect(searches().map((c) => (c.scope as { kind: string }).kind)).toEqual([
      'workspace',
      'global',
      'workspace',
    ]);
  });

  it('searches the folder of the pane in the directory scope', async () => {
    useTabsStore.setState({
      panes: { p1: { id: 'p1', type: 'terminal', sessionId: 's1', initialCwd: '/proj' } },
    });
    await open([]);
    key({ key: 'd', ctrlKey: true });
    await settle();
    expect(searches().at(-1)?.scope).toEqual({ kind: 'directory', cwd: '/proj' });
    expect(screen.getByText(/\[DIR:\/proj\]/)).toBeInTheDocument();
  });

  it('sends no search while recording is disabled', async () => {
    useSettingsStore.setState({ commandHistoryEnabled: false });
    await open([entry(1, 'ls')]);
    expect(screen.getByText('-- command history recording disabled --')).toBeInTheDocument();
    expect(searches()).toEqual([]);
  });

  it('Enter inserts the command exactly as recorded and closes, also when the insert fails', async () => {
    await open([entry(2, 'npm test'), entry(1, 'git commit -m "x y"')]);
    key({ key: 'ArrowUp' });
    key({ key: 'Enter' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf('insert_into_pane')).toEqual([{ paneId: 's1', text: 'git commit -m "x y"' }]);
    expect(useCommandHistoryOverlayStore.getState().isOpen).toBe(false);

    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.fail('insert_into_pane', 'no such session');
    act(() => useCommandHistoryOverlayStore.getState().open('s1'));
    await settle();
    key({ key: 'Enter' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(useCommandHistoryOverlayStore.getState().isOpen).toBe(false);
  });

  it('Escape closes without inserting; Enter with no rows does nothing', async () => {
    await open([]);
    key({ key: 'Enter' });
    expect(useCommandHistoryOverlayStore.getState().isOpen).toBe(true);
    key({ key: 'Escape' });
    expect(useCommandHistoryOverlayStore.getState().isOpen).toBe(false);
    expect(bridge.callsOf('insert_into_pane')).toEqual([]);
  });

  it('does not open over a full-screen program', () => {
    const tracker = terminalModeTrackers.register('s1');
    tracker.consumeOutput(new TextEncoder().encode('\x1b[?1049h'));
    openCommandHistory('s1');
    expect(useCommandHistoryOverlayStore.getState().isOpen).toBe(false);
    tracker.consumeOutput(new TextEncoder().encode('\x1b[?1049l'));
    openCommandHistory('s1');
    expect(useCommandHistoryOverlayStore.getState().isOpen).toBe(true);
  });
});

describe('the notice of a damaged history file', () => {
  beforeEach(() => useNotificationsStore.getState().clear());

  it('is told once, with where the old file went', async () => {
    const copy = '/data/command-history.sqlite.damaged-20261217T153000Z';
    const bridge = installFakeBridge().answer('take_history_notice', copy);
    render(<CommandHistoryMount />);
    await waitFor(() => expect(useNotificationsStore.getState().notifications).toHaveLength(1));
    const notices = useNotificationsStore.getState().notifications;
    expect(notices.map((n) => [n.level, n.title, n.body])).toEqual([
      ['warning', kDamagedHistoryTitle, damagedHistoryBody(copy)],
    ]);
    expect(damagedHistoryBody(copy)).toContain(copy);
    expect(bridge.callsOf('take_history_notice')).toHaveLength(1);
  });

  it.each([
    ['nothing was replaced', (b: FakeBridge) => b.answer('take_history_notice', null)],
    [
      'the question fails',
      (b: FakeBridge) => b.fail('take_history_notice', 'poisoned lock: another task failed inside'),
    ],
  ])('says nothing when %s', async (_, answer) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bridge = installFakeBridge();
    answer(bridge);
    render(<CommandHistoryMount />);
    await waitFor(() => expect(bridge.callsOf('take_history_notice')).toHaveLength(1));
    await act(async () => {});
    expect(useNotificationsStore.getState().notifications).toEqual([]);
  });
});
