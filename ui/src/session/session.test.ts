import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import type { RestoredTab, TabStateInput } from '../bridge';
import { TerminalRegistry } from '../terminal/terminal-registry';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { useTabsStore } from '../tabs/tabs-store';
import { useCloseConfirmStore } from './close-confirm-store';
import * as dirty from './dirty-buffers';
import {
  installLayoutSaving,
  installQuitHandling,
  kLayoutSaveDelayMs,
  kCancelQuit,
  kPostponeQuit,
  kQuitHoldRefreshMs,
  restoredText,
  restoreSessionOnce,
  resetSessionForTests,
  saveSessionOnce,
  takeRestoreToast,
} from './session';

let bridge: FakeBridge;
const tabs = () => useTabsStore.getState();

function restoredTab(id: string, panes: number, workspace = 'w1'): RestoredTab {
  const ids = Array.from({ length: panes }, (_, i) => `${id}-${i}`);
  return {
    tab_id: id,
    workspace_id: workspace,
    name: id,
    tab_order: 0,
    layout_json: JSON.stringify(ids[0]),
    panes_json: '[]',
    is_active: false,
    panes: ids.map((pane_id) => ({ pane_id, cwd: '/x', cols: 80, rows: 24 })),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  bridge = installFakeBridge();
  resetSessionForTests();
  useTabsStore.setState(useTabsStore.getInitialState(), true);
  useCloseConfirmStore.getState().clear();
});

afterEach(() => {
  resetSessionForTests();
  vi.useRealTimers();
});

describe('restore', () => {
  it('rebuilds the tabs once and counts every restored pane', async () => {
    bridge.answer('restore_session_state', { tabs: [restoredTab('a', 3), restoredTab('b', 1)] });
    expect(await restoreSessionOnce()).toBe(4);
    expect(await restoreSessionOnce()).toBe(4);
    expect(bridge.callsOf('restore_session_state')).toHaveLength(1);
    expect(tabs().tabs.map((t) => t.id)).toEqual(['a', 'b']);
    // No shell starts here: restored panes have no session until shown.
    expect(Object.values(tabs().panes).every((p) => p.sessionId === null)).toBe(true);
  });

  it('counts the terminal panes only, not the editor and chat panes beside them', async () => {
    const tab = restoredTab('a', 3);
    tab.panes_json = JSON.stringify([
      { id: 'a-0', type: 'terminal' },
      { id: 'a-1', type: 'editor', editorActivePath: '/x/f.ts' },
      { id: 'a-2', type: 'chat', chatSessionId: 'c1' },
    ]);
    bridge.answer('restore_session_state', { tabs: [tab, restoredTab('b', 1)] });
    expect(await restoreSessionOnce()).toBe(2);
  });

  it('leaves out tabs that belong to no project and does not count them', async () => {
    bridge.answer('restore_session_state', {
      tabs: [restoredTab('a', 2), restoredTab('home', 1, 'default')],
    });
    expect(await restoreSessionOnce()).toBe(2);
    expect(tabs().tabs.map((t) => t.id)).toEqual(['a']);
  });

  it.each([
    ['an empty list', (b: FakeBridge) => b.answer('restore_session_state', { tabs: [] })],
    ['a failure', (b: FakeBridge) => b.fail('restore_session_state', 'SQLite error: locked')],
    [
      'an exception',
      (b: FakeBridge) =>
        b.on('restore_session_state', () => {
          throw new Error('bridge gone');
        }),
    ],
  ])('changes nothing after %s', async (_name, arrange) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    arrange(bridge);
    tabs().addTab('default');
    const before = tabs().tabs;
    expect(await restoreSessionOnce()).toBe(0);
    expect(tabs().tabs).toBe(before);
  });

  it('announces the restore once, in the right number', () => {
    expect(takeRestoreToast(0)).toBe(false);
    expect(takeRestoreToast(3)).toBe(true);
    expect(takeRestoreToast(3)).toBe(false);
    expect(restoredText(1)).toBe('Restored 1 terminal session');
    expect(restoredText(3)).toBe('Restored 3 terminal sessions');
  });
});

describe('save and quit', () => {
  it('saves the tabs once, on the first trigger only', async () => {
    bridge.answer('save_session_state', null).answer('exit_app', null);
    tabs().addTab('default', '/here');
    tabs().openDiffTab('/repo', 'a.ts', false);
    const stop = installQuitHandling();
    await flush();
    window.dispatchEvent(new Event('beforeunload'));
    bridge.emit('app-quit-requested');
    await flush();
    const saves = bridge.callsOf('save_session_state');
    expect(saves).toHaveLength(1);
    expect(saves[0]!.tabs).toEqual(tabs().getAllTabsForSave());
    expect((saves[0]!.tabs as unknown[]).length).toBe(1);
    expect(bridge.callsOf('exit_app')).toHaveLength(1);
    stop();
    expect(bridge.listenerCount('app-quit-requested')).toBe(0);
  });

  it('a second quit request does not save again but exits again', async () => {
    bridge.answer('save_session_state', null).answer('exit_app', null);
    const stop = installQuitHandling();
    await flush();
    bridge.emit('app-quit-requested');
    await flush();
    bridge.emit('app-quit-requested');
    await flush();
    expect(bridge.callsOf('save_session_state')).toHaveLength(1);
    expect(bridge.callsOf('exit_app')).toHaveLength(2);
    stop();
  });

  it('exits even when the save fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.fail('save_session_state', 'IO error: disk full').answer('exit_app', null);
    const stop = installQuitHandling();
    await flush();
    bridge.emit('app-quit-requested');
    await flush();
    expect(bridge.callsOf('exit_app')).toHaveLength(1);
    await saveSessionOnce();
    expect(bridge.callsOf('save_session_state')).toHaveLength(1);
    stop();
  });
});

describe('saving as the layout changes', () => {
  it('starts after the restore, saves a changed layout once, and stops at the quit save', async () => {
    vi.useFakeTimers();
    let restored: (v: unknown) => void = () => {};
    bridge
      .on('restore_session_state', () => new Promise((r) => (restored = r)))
      .answer('save_session_state', null)
      .answer('exit_app', null);
    const stop = installLayoutSaving();
    // Before the saved tabs are back, a change must not replace them.
    tabs().addTab('w1', '/early');
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs * 2);
    expect(bridge.callsOf('save_session_state')).toEqual([]);

    restored({ tabs: [restoredTab('a', 1)] });
    await vi.advanceTimersByTimeAsync(0);
    tabs().addTab('w1', '/here');
    tabs().addTab('w1', '/there');
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs);
    const saves = bridge.callsOf('save_session_state');
    expect(saves).toHaveLength(1);
    expect(saves[0]!.tabs).toEqual(tabs().getAllTabsForSave());
    // Nothing changed since: nothing more is written.
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs * 2);
    expect(bridge.callsOf('save_session_state')).toHaveLength(1);

    await saveSessionOnce();
    tabs().addTab('w1', '/after-quit');
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs * 2);
    expect(bridge.callsOf('save_session_state')).toHaveLength(2);
    stop();
  });

  it("saves a shell's new folder after a cd, though no tab changed", async () => {
    vi.useFakeTimers();
    bridge
      .answer('restore_session_state', { tabs: [restoredTab('a', 1)] })
      .answer('save_session_state', null);
    const stop = installLayoutSaving();
    await vi.advanceTimersByTimeAsync(0);
    tabs().setPaneSessionId('a-0', 's-1');
    TerminalRegistry.register('s-1', {} as Terminal, {} as FitAddon);
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs);
    expect(bridge.callsOf('save_session_state')).toEqual([]);
    TerminalRegistry.updateCwd('s-1', '/moved');
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs);
    const saves = bridge.callsOf('save_session_state');
    expect(saves).toHaveLength(1);
    const panes = JSON.parse((saves[0]!.tabs as TabStateInput[])[0]!.panes_json) as { cwd: string | null }[];
    expect(panes[0]!.cwd).toBe('/moved');
    // The same folder reported again is no change.
    TerminalRegistry.updateCwd('s-1', '/moved');
    await vi.advanceTimersByTimeAsync(kLayoutSaveDelayMs * 2);
    expect(bridge.callsOf('save_session_state')).toHaveLength(1);
    TerminalRegistry.unregister('s-1');
    stop();
  });
});

describe('quit with unsaved editor buffers', () => {
  beforeEach(() => {
    vi.spyOn(dirty, 'listDirtyBufferPaths').mockReturnValue(['/a.ts', '/b.ts']);
    bridge.answer('save_session_state', null).answer('exit_app', null);
    bridge.answer(kPostponeQuit, true).answer(kCancelQuit, true);
  });

  it('holds the exit and asks; proceeding saves and exits', async () => {
    vi.useFakeTimers();
    const stop = installQuitHandling();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('app-quit-requested');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('exit_app')).toHaveLength(0);
    expect(bridge.callsOf('save_session_state')).toHaveLength(0);
    expect(bridge.callsOf(kPostponeQuit)).toEqual([{ ms: 30000 }]);
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual(['/a.ts', '/b.ts']);
    // While the user decides, the hold is renewed; a second quit renews it at once.
    await vi.advanceTimersByTimeAsync(kQuitHoldRefreshMs * 2);
    bridge.emit('app-quit-requested');
    expect(bridge.callsOf(kPostponeQuit)).toHaveLength(4);
    expect(bridge.callsOf('exit_app')).toHaveLength(0);
    // The dialog's Save All or Discard All runs the proceed action, then clears.
    const proceed = useCloseConfirmStore.getState().onProceed!;
    const done = proceed();
    useCloseConfirmStore.getState().clear();
    await done;
    await vi.advanceTimersByTimeAsync(kQuitHoldRefreshMs * 2);
    expect(bridge.callsOf('save_session_state')).toHaveLength(1);
    expect(bridge.callsOf('exit_app')).toHaveLength(1);
    expect(bridge.callsOf(kPostponeQuit)).toHaveLength(4);
    expect(bridge.callsOf(kCancelQuit)).toHaveLength(0);
    stop();
  });

  it('Cancel ends the hold and keeps the program running', async () => {
    vi.useFakeTimers();
    const stop = installQuitHandling();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('app-quit-requested');
    await vi.advanceTimersByTimeAsync(0);
    useCloseConfirmStore.getState().clear();
    await vi.advanceTimersByTimeAsync(kQuitHoldRefreshMs * 3);
    expect(bridge.callsOf(kCancelQuit)).toHaveLength(1);
    expect(bridge.callsOf(kPostponeQuit)).toHaveLength(1);
    expect(bridge.callsOf('exit_app')).toHaveLength(0);
    expect(bridge.callsOf('save_session_state')).toHaveLength(0);
    // Quitting again asks again.
    bridge.emit('app-quit-requested');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf(kPostponeQuit)).toHaveLength(2);
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual(['/a.ts', '/b.ts']);
    stop();
  });
});
