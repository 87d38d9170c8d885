import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../analytics/analytics';
import { dispatchGlobalKeydown } from '../app/global-keys';
import { useGitStore } from '../git/git-store';
import { settingsDefaults, useSettingsStore } from '../settings/settings-store';
import { useTabsStore, type TabsState } from '../tabs/tabs-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { CommandPalette } from './CommandPalette';
import { gitOperations } from '../git/git-operations';
import { DiscardAllConfirm, useDiscardAllStore } from '../git/DiscardAllConfirm';
import { useNotificationsStore } from '../notifications/notifications-store';
import { buildBindings, kBindingWriteFailedTitle, useKeybindingsStore } from './keybindings-store';
import { KeybindingsPane } from './KeybindingsPane';
import { paletteActions } from './palette-actions';
import { registerPaletteHandlers } from './palette-handlers';

let bridge: FakeBridge;
const initialTabs = useTabsStore.getState();
const noHandlers = { toggleSidebar: vi.fn(), togglePalette: vi.fn(), toggleSettings: vi.fn() };

// What cmdk uses and jsdom lacks.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
Element.prototype.scrollIntoView ??= () => {};

beforeAll(async () => {
  await import('./PaletteBody');
}, 60_000);

beforeEach(() => {
  bridge = installFakeBridge().answer('set_keybinding', null).answer('update_setting', null);
  useTabsStore.setState(initialTabs, true);
  useSettingsStore.setState({ ...settingsDefaults });
  useKeybindingsStore.setState({ bindings: buildBindings([]) });
  useDiscardAllStore.setState({ repoPath: null });
  useGitStore.setState({ repoPath: null });
});

function pressKey(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  document.body.addEventListener('keydown', (e) => dispatchGlobalKeydown(e as KeyboardEvent, noHandlers), {
    once: true,
  });
  document.body.dispatchEvent(event);
}

describe('the bindings store', () => {
  it('has all the actions, merges the stored overrides and ignores rows of unknown actions', async () => {
    bridge.answer('get_keybindings', [
      { action_id: 'new-tab', binding: 'Ctrl+Shift+T' },
      { action_id: 'no.such.action', binding: 'Ctrl+Q' },
    ]);
    await useKeybindingsStore.getState().load();
    const { bindings, getEffectiveBinding, findByCombo } = useKeybindingsStore.getState();
    expect(bindings).toHaveLength(paletteActions.length);
    expect(paletteActions).toHaveLength(33);
    expect(bindings.map((b) => b.group)).toEqual(
      [...bindings.map((b) => b.group)].sort((a, b) => order(a) - order(b)),
    );
    expect(getEffectiveBinding('new-tab')).toBe('Ctrl+Shift+T');
    expect(getEffectiveBinding('no.such.action')).toBeNull();
    expect(findByCombo('Ctrl+Shift+T')?.actionId).toBe('new-tab');
    // An overridden action no longer answers to its default.
    expect(findByCombo('Ctrl+T')).toBeUndefined();
  });

  it('a custom binding wins over another action default of the same keys', async () => {
    bridge.answer('get_keybindings', [{ action_id: 'close-pane', binding: 'Ctrl+T' }]);
    await useKeybindingsStore.getState().load();
    expect(useKeybindingsStore.getState().findByCombo('Ctrl+T')?.actionId).toBe('close-pane');
  });

  it('a refused binding is logged and the stored state comes back', async () => {
    bridge.answer('get_keybindings', []).fail('set_keybinding', 'binding is longer than 50 bytes');
    useNotificationsStore.getState().clear();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await useKeybindingsStore.getState().setBinding('new-tab', 'Ctrl+'.repeat(20));
    expect(error).toHaveBeenCalledWith(
      '[keybindings] Failed to set keybinding:',
      'binding is longer than 50 bytes',
    );
    expect(useKeybindingsStore.getState().getEffectiveBinding('new-tab')).toBe('Ctrl+T');
    // Said where the user looks, not only in the log.
    expect(useNotificationsStore.getState().notifications.map((n) => [n.level, n.title, n.body])).toEqual([
      ['error', kBindingWriteFailedTitle, 'binding is longer than 50 bytes'],
    ]);
  });
});

const order = (g: string) => ({ Terminal: 0, Chat: 1, Panes: 2, View: 3, Git: 4, Editor: 5 })[g] ?? 99;

describe('the shortcut recorder', () => {
  const record = async (label: string) => {
    bridge.answer('get_keybindings', []);
    const onRecordingChange = vi.fn();
    render(<KeybindingsPane onRecordingChange={onRecordingChange} />);
    await userEvent.click(await screen.findByRole('button', { name: `Edit shortcut for ${label}` }));
    return onRecordingChange;
  };

  it('shows a clash before it stores, then the recorded keys run the recorded action', async () => {
    const closePane = vi.fn();
    useTabsStore.setState({ activeTabId: 't', focusedPaneId: 'p', closePane } as Partial<TabsState>);
    const told = await record('Close Pane');
    expect(told).toHaveBeenLastCalledWith(true);
    const addTab = vi.fn();
    useTabsStore.setState({ addTab } as Partial<TabsState>);
    await userEvent.keyboard('{Control>}t{/Control}');
    // The recorder swallowed the keys: nothing ran.
    expect(addTab).not.toHaveBeenCalled();
    expect(screen.getByRole('alert')).toHaveTextContent('Already bound to New Terminal Tab');
    expect(screen.getByRole('button', { name: /^Recording shortcut for Close Pane/ })).toHaveTextContent(
      'Ctrl+T',
    );
    expect(bridge.callsOf('set_keybinding')).toEqual([]);
    await waitFor(() =>
      expect(bridge.callsOf('set_keybinding')).toEqual([{ actionId: 'close-pane', binding: 'Ctrl+T' }]),
    );
    expect(screen.queryByRole('alert')).toBeNull();
    expect(told).toHaveBeenLastCalledWith(false);
    expect(screen.getByRole('button', { name: 'Reset' })).toBeInTheDocument();

    pressKey({ key: 't', ctrlKey: true });
    expect(closePane).toHaveBeenCalledWith('t', 'p');
    expect(addTab).not.toHaveBeenCalled();
  });

  it('ignores a lone modifier, keeps the last combination, and Backspace restores the default', async () => {
    await record('Split Down');
    await userEvent.keyboard('{Control}');
    expect(screen.getByRole('button', { name: /^Recording shortcut for Split Down/ })).toHaveTextContent(
      'Press a key...',
    );
    await userEvent.keyboard('{Control>}{Shift>}x{/Shift}{/Control}');
    await waitFor(() =>
      expect(bridge.callsOf('set_keybinding')).toEqual([{ actionId: 'split-down', binding: 'Ctrl+Shift+X' }]),
    );
    const button = screen.getByRole('button', { name: 'Edit shortcut for Split Down' });
    expect(button).toHaveTextContent('Ctrl+Shift+X');
    await userEvent.click(button);
    await userEvent.keyboard('{Backspace}');
    expect(bridge.callsOf('set_keybinding').at(-1)).toEqual({ actionId: 'split-down', binding: null });
    expect(screen.getByRole('button', { name: 'Edit shortcut for Split Down' })).toHaveTextContent(
      'Ctrl+Shift+E',
    );
  });

  it('shows the groups the tab lists and not the editor', async () => {
    bridge.answer('get_keybindings', []);
    render(<KeybindingsPane />);
    await screen.findByRole('button', { name: 'Edit shortcut for Split Right' });
    expect(screen.getAllByRole('heading', { level: 4 }).map((h) => h.textContent)).toEqual([
      'Terminal',
      'Panes',
      'View',
      'Git',
    ]);
    expect(screen.getByRole('button', { name: 'Edit shortcut for Kill Terminal' })).toHaveTextContent('—');
  });
});

describe('the command palette', () => {
  const open = async () => {
    const onOpenChange = vi.fn();
    render(<CommandPalette open onOpenChange={onOpenChange} />);
    const dialog = await screen.findByRole('dialog', { name: 'Command Palette' }, { timeout: 10_000 });
    return { dialog, onOpenChange };
  };
  const shown = (dialog: HTMLElement) =>
    within(dialog)
      .queryAllByRole('option')
      .map((o) => o.textContent);

  it.each([
    ['split', ['Split RightCtrl+Shift+D', 'Split DownCtrl+Shift+E']],
    ['git.pu', ['Git: Push', 'Git: Pull']],
  ])('typing "%s" finds the actions by label or id', async (typed, expected) => {
    const { dialog } = await open();
    await userEvent.type(within(dialog).getByRole('combobox', { name: 'Type a command' }), typed);
    expect(shown(dialog).slice(0, 2).sort()).toEqual([...expected].sort());
  });

  // A scattered match in an earlier group ("Split Right": g…i…t) must not
  // come before the actions the word names, nor be what Enter runs.
  it.each([
    ['git', /^Git: /],
    ['save', /^Editor: Save/],
  ])('typing "%s" puts its best match first and selects it', async (typed, first) => {
    const { dialog } = await open();
    await userEvent.type(within(dialog).getByRole('combobox', { name: 'Type a command' }), typed);
    const options = within(dialog).queryAllByRole('option');
    expect(options[0]?.textContent).toMatch(first);
    expect(options[0]).toHaveAttribute('aria-selected', 'true');
  });

  it('shows the key that runs an action: the recorded one, else the default', async () => {
    useKeybindingsStore.setState({
      bindings: buildBindings([{ action_id: 'split-right', binding: 'Ctrl+Alt+R' }]),
    });
    const { dialog } = await open();
    await userEvent.type(within(dialog).getByRole('combobox', { name: 'Type a command' }), 'split');
    expect(shown(dialog).slice(0, 2).sort()).toEqual(['Split DownCtrl+Shift+E', 'Split RightCtrl+Alt+R']);
  });

  it('says when nothing matches, and shows destructive actions in their colour', async () => {
    const { dialog } = await open();
    expect(within(dialog).getByRole('option', { name: /Kill Terminal/ }).className).toContain(
      '--destructive',
    );
    await userEvent.type(within(dialog).getByRole('combobox'), '9999');
    expect(await within(dialog).findByText('No matching actions')).toBeInTheDocument();
  });

  it('runs the chosen action with the registered handlers, reports it and closes', async () => {
    const gitPull = vi.fn();
    const unregister = registerPaletteHandlers({ gitPull });
    const track = vi.spyOn(analytics, 'track');
    const { dialog, onOpenChange } = await open();
    await userEvent.type(within(dialog).getByRole('combobox'), 'Git: Pull');
    await userEvent.keyboard('{Enter}');
    expect(gitPull).toHaveBeenCalledTimes(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(track).toHaveBeenCalledWith('command_palette_action', { action_id: 'git.pull' });
    expect(track).not.toHaveBeenCalledWith('git_action', expect.anything());
    unregister();
  });
});

describe('discarding all changes', () => {
  it('asks first with the repository and what will be lost; only yes discards', async () => {
    useGitStore.setState({ repoPath: '/work/repo' });
    bridge
      .answer('get_git_status', {
        branch: 'main',
        is_git_repo: true,
        changed_files: [
          { path: 'a', status: 'modified' },
          { path: 'b', status: 'deleted' },
          { path: 'c', status: 'new' },
          { path: 'd', status: 'staged-modified' },
        ],
      })
      .answer('git_discard_all_unstaged', null);
    const gitRefreshStatus = vi.fn();
    const unregister = registerPaletteHandlers({
      gitDiscardAll: gitOperations().gitDiscardAll,
      gitRefreshStatus,
    });
    render(<DiscardAllConfirm />);
    act(() => pressKeyRunning('git.discardAll'));
    const dialog = await screen.findByRole('dialog', { name: 'Discard all changes?' });
    expect(dialog).toHaveTextContent('/work/repo');
    expect(
      await within(dialog).findByText(/2 files with unstaged changes will be reverted/),
    ).toHaveTextContent(
      '2 files with unstaged changes will be reverted and 1 file not tracked by git will be deleted. This cannot be undone.',
    );
    expect(bridge.callsOf('git_discard_all_unstaged')).toEqual([]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(bridge.callsOf('git_discard_all_unstaged')).toEqual([]);

    act(() => pressKeyRunning('git.discardAll'));
    const again = await screen.findByRole('dialog', { name: 'Discard all changes?' });
    await userEvent.click(await within(again).findByRole('button', { name: 'Discard all' }));
    await waitFor(() =>
      expect(bridge.callsOf('git_discard_all_unstaged')).toEqual([{ repoPath: '/work/repo' }]),
    );
    expect(gitRefreshStatus).toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
    unregister();
  });
});

/** Runs an action through a key bound to it, as a user with such a binding would. */
function pressKeyRunning(actionId: string) {
  useKeybindingsStore.setState({
    bindings: useKeybindingsStore
      .getState()
      .bindings.map((b) => (b.actionId === actionId ? { ...b, customBinding: 'Ctrl+Alt+9' } : b)),
  });
  pressKey({ key: '9', ctrlKey: true, altKey: true });
}
