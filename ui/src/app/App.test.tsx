import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { signedOutAuthState, useAuthStore } from '../account/auth-store';
import { analytics, attachAnalyticsClient, resetAnalytics } from '../analytics/analytics';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useProjectWizardStore } from '../add-project/project-wizard-store';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { useNotificationsStore } from '../notifications/notifications-store';
import { settingsDefaults, useSettingsStore } from '../settings/settings-store';
import { useSidebarStore } from '../sidebar/sidebar-store';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { App } from './App';
import { AppErrorBoundary } from './AppErrorBoundary';
import { kEditorStateSaveDelayMs, startEditorStateAutosave } from './editor-state';

// Rendering the whole frame is slow on a loaded machine.
configure({ asyncUtilTimeout: 10000 });

const settingsRow = { id: 1, theme: 'dark', sidebar_side: 'left', telemetry_enabled: 1 };
let bridge: FakeBridge;

/** The bridge of a machine where every start-up command answers. */
function answeringBridge(): FakeBridge {
  return installFakeBridge()
    .answer('get_all_settings', settingsRow)
    .answer('get_terminal_presets', [])
    .answer('get_provider_key_status', false)
    .answer('get_keybindings', [])
    .answer('get_auth_state', signedOutAuthState)
    .answer('get_telemetry_config', {
      distinct_id: 'd',
      enabled: true,
      decided: true,
      host: 'h',
      api_key: '',
    })
    .answer('updater_ready', null)
    .answer('get_pending_update', null)
    .answer('take_history_notice', null)
    .answer('load_editor_state', {
      open_files: [],
      active_file: null,
      cursor_positions: {},
      pinned_files: [],
    })
    .answer('save_editor_state', null)
    .answer('update_setting', null);
}

beforeEach(() => {
  resetAnalytics();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  bridge = answeringBridge();
  useAuthStore.setState({ authState: signedOutAuthState, status: 'loading', lastError: null });
  useSettingsStore.setState({ ...settingsDefaults });
  useSidebarStore.setState({ isOpen: true, width: 280, lastExpandedWidth: 280 });
  useEditorBuffersStore.setState({ buffers: [], activePath: null });
  useNotificationsStore.getState().clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('start-up', () => {
  it('starts everything in order and blocks the first screen only on the account state', async () => {
    let answerAuth: (value: unknown) => void = () => {};
    bridge.on('get_auth_state', () => new Promise((resolve) => (answerAuth = resolve)));
    let listenersAtReady = {};
    bridge.on('updater_ready', () => {
      listenersAtReady = {
        available: bridge.listenerCount('update-available'),
        error: bridge.listenerCount('update-error'),
      };
      return null;
    });
    render(<App />);
    await waitFor(() => expect(bridge.callsOf('get_telemetry_config')).toHaveLength(1));
    expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();
    expect(document.querySelector('[data-screen="main"]')).toBeNull();
    const commands = bridge.calls.map((c) => c.command);
    // Started together in this order; the rest follow their own awaits.
    expect(commands.slice(0, 4)).toEqual([
      'get_all_settings',
      'get_keybindings',
      'get_auth_state',
      'get_telemetry_config',
    ]);
    expect(commands.slice(4).sort()).toEqual(
      ['get_pending_update', 'get_provider_key_status', 'get_terminal_presets', 'updater_ready'].sort(),
    );
    expect(commands.indexOf('updater_ready')).toBeLessThan(commands.indexOf('get_pending_update'));
    expect(listenersAtReady).toEqual({ available: 1, error: 1 });
    expect(bridge.callsOf('load_editor_state')).toEqual([]);
    expect(bridge.listenerCount('update-available')).toBe(1);
    expect(bridge.listenerCount('menu:toggle-sidebar')).toBe(1);
    expect(bridge.listenerCount('oauth:callback')).toBe(1);

    await act(async () => answerAuth(signedOutAuthState));
    expect(await screen.findByRole('main')).toBeInTheDocument();
    expect(document.querySelector('[data-region="workspace-area"]')).not.toBeNull();
    expect(document.querySelector('[data-region="status-bar"]')).not.toBeNull();
    expect(bridge.callsOf('load_editor_state')).toHaveLength(1);
  });

  it('failed commands during start-up leave the frame usable and say what failed', async () => {
    bridge = installFakeBridge(); // nothing answers: every command is "not available yet"
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<App />);
    expect(await screen.findByRole('main')).toBeInTheDocument();
    expect(useNotificationsStore.getState().notifications.map((n) => [n.title, n.body])).toEqual([
      ['Failed to load auth state', 'command get_auth_state is not available yet'],
    ]);
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true, theme: 'dark' });
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => bridge.emit('menu:toggle-sidebar'));
    expect(useSidebarStore.getState().isOpen).toBe(false);
    expect(screen.getByRole('button', { name: 'Show sidebar' })).toHaveAttribute(
      'title',
      'Show sidebar (Ctrl+B)',
    );
  });

  it('asks for consent when undecided, and sends app_opened once after Allow', async () => {
    const captured: [string, unknown][] = [];
    attachAnalyticsClient({
      start: () => {},
      capture: (event, props) => captured.push([event, props]),
      optIn: () => {},
      optOut: () => {},
    });
    bridge.answer('get_telemetry_config', {
      distinct_id: 'd',
      enabled: false,
      decided: false,
      host: 'h',
      api_key: 'k',
    });
    bridge.answer('set_telemetry_enabled', null);
    render(<App />);
    const allow = await screen.findByRole('button', { name: 'Allow' });
    expect(captured).toEqual([]);
    await act(async () => allow.click());
    expect(screen.queryByRole('button', { name: 'Allow' })).toBeNull();
    expect(bridge.callsOf('set_telemetry_enabled')).toEqual([{ enabled: true }]);
    expect(captured.filter(([event]) => event === 'app_opened')).toEqual([
      ['app_opened', { is_authenticated: false }],
    ]);
  });

  it('the consent question holds the keyboard; only its buttons answer it', async () => {
    bridge.answer('get_telemetry_config', {
      distinct_id: 'd',
      enabled: false,
      decided: false,
      host: 'h',
      api_key: 'k',
    });
    render(<App />);
    const decline = await screen.findByRole('button', { name: 'No thanks' });
    expect(decline).toHaveFocus();
    fireEvent.keyDown(decline, { key: 'Escape' });
    fireEvent.mouseDown(document.body);
    expect(screen.getByRole('dialog', { name: 'Share anonymous diagnostics?' })).toBeInTheDocument();
  });

  it('the privacy link closes the question and opens the settings on their privacy page', async () => {
    bridge.answer('get_telemetry_config', {
      distinct_id: 'd',
      enabled: false,
      decided: false,
      host: 'h',
      api_key: 'k',
    });
    render(<App />);
    const link = await screen.findByRole('button', { name: 'Privacy Policy' });
    act(() => link.click());
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toHaveAttribute(
      'data-settings-tab',
      'privacy',
    );
    expect(screen.queryByRole('button', { name: 'Allow' })).toBeNull();
  });

  it('restores the editor state without its empty cursors', async () => {
    bridge.answer('load_editor_state', {
      open_files: ['/a', '/b'],
      active_file: '/b',
      cursor_positions: { '/a': { line: 3, ch: 1 }, '/b': null },
      pinned_files: ['/a'],
    });
    render(<App />);
    await waitFor(() => expect(useEditorBuffersStore.getState().buffers).toHaveLength(2));
    expect(useEditorBuffersStore.getState().serializeState()).toEqual({
      open_files: ['/a', '/b'],
      active_file: '/b',
      cursor_positions: { '/a': { line: 3, ch: 1 } },
      pinned_files: ['/a'],
      unsaved_buffers: [],
    });
  });

  it('a question on quit shows above a dialog left open: it comes later in the page at the same layer', async () => {
    render(<App />);
    act(() => useProjectWizardStore.getState().openWizard());
    const wizard = await screen.findByRole('dialog', { name: 'Create Project' });
    act(() => useCloseConfirmStore.getState().requestMany(['/p/a.txt'], () => {}));
    const question = screen.getByRole('dialog', { name: 'Unsaved changes' });
    expect(wizard.compareDocumentPosition(question) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(question.parentElement?.className).toContain('z-50');
    expect(question).toContainElement(document.activeElement as HTMLElement);
  });

  it('Ctrl+B on the page hides the sidebar and its floating button brings it back', async () => {
    render(<App />);
    await screen.findByRole('main');
    act(
      () =>
        void document.body.dispatchEvent(
          new KeyboardEvent('keydown', { key: 'b', ctrlKey: true, bubbles: true }),
        ),
    );
    expect(document.querySelector('[data-region="sidebar"]')).toBeNull();
    act(() => screen.getByRole('button', { name: 'Show sidebar' }).click());
    expect(document.querySelector('[data-region="sidebar"]')).not.toBeNull();
  });

  it.each([
    ['Create a Project', 'Create Project'],
    ['Open Settings', 'Settings'],
  ])('without projects shows the welcome screen, whose "%s" opens the %s dialog', async (button, dialog) => {
    bridge.answer('list_projects', []);
    render(<App />);
    const open = await screen.findByRole('button', { name: button });
    act(() => open.click());
    expect(await screen.findByRole('dialog', { name: dialog })).toBeInTheDocument();
  });

  it('puts the sidebar on the right when the setting says so', async () => {
    bridge.answer('get_all_settings', { ...settingsRow, sidebar_side: 'right' });
    render(<App />);
    await waitFor(() =>
      expect(document.querySelector<HTMLElement>('[data-screen="main"]')?.style.flexDirection).toBe(
        'row-reverse',
      ),
    );
  });
});

describe('editor-state autosave', () => {
  const touch = (i: number) => useEditorBuffersStore.setState({ activePath: `/f${i}` });

  it('ten edits within 500 ms give one save of the latest state', async () => {
    vi.useFakeTimers();
    const stop = startEditorStateAutosave();
    for (let i = 0; i < 10; i++) {
      touch(i);
      await vi.advanceTimersByTimeAsync(40);
    }
    expect(bridge.callsOf('save_editor_state')).toEqual([]);
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(bridge.callsOf('save_editor_state')).toHaveLength(1);
    expect(bridge.callsOf('save_editor_state')[0]?.payload).toMatchObject({ active_file: '/f9' });
    stop();
  });

  it('runs saves one at a time, in order, and goes on after a failure', async () => {
    vi.useFakeTimers();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const started: string[] = [];
    let finishFirst: () => void = () => {};
    bridge.on('save_editor_state', ({ payload }) => {
      const active = (payload as { active_file: string }).active_file;
      started.push(active);
      if (active === '/f1')
        return new Promise((_, reject) => (finishFirst = () => reject(new Error('disk'))));
      return null;
    });
    const stop = startEditorStateAutosave();
    touch(1);
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    touch(2);
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(started).toEqual(['/f1']);
    finishFirst();
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(['/f1', '/f2']);
    expect(error).toHaveBeenCalledWith('[editor] saveEditorState failed', expect.any(Error));
    stop();
  });

  it('stopping an untouched autosave saves nothing', async () => {
    vi.useFakeTimers();
    startEditorStateAutosave()();
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(bridge.callsOf('save_editor_state')).toEqual([]);
  });

  it('stopping clears the pending timer and saves once at once', async () => {
    vi.useFakeTimers();
    const stop = startEditorStateAutosave();
    touch(1);
    stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('save_editor_state')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs * 2);
    expect(bridge.callsOf('save_editor_state')).toHaveLength(1);
  });
});

describe('the error boundary', () => {
  function Thrower({ error }: { error: unknown }): never {
    throw error;
  }
  it.each([
    [new TypeError('x is undefined'), 'x is undefined', 'TypeError'],
    [new Error(''), 'An unexpected error occurred.', 'Error'],
    ['a thrown text', 'An unexpected error occurred.', 'string'],
  ])('shows "Quorvane crashed" for %j', (error, message, name) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const track = vi.spyOn(analytics, 'track');
    render(
      <AppErrorBoundary>
        <Thrower error={error} />
      </AppErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: 'Quorvane crashed' })).toBeInTheDocument();
    expect(screen.getByText(message)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Reload' })).toBeInTheDocument();
    expect(track).toHaveBeenCalledWith('error_boundary_triggered', {
      component: 'AppErrorBoundary',
      error_name: name,
    });
    expect(console.error).toHaveBeenCalledWith('[renderer] App error boundary caught:', error);
  });
});
