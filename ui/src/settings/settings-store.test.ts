import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../analytics/analytics';
import type { Settings } from '../bridge';
import { useNotificationsStore } from '../notifications/notifications-store';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { resolveColorScheme, startSettingsLinks } from './settings-links';
import {
  kSettingWriteFailedTitle,
  settingsDefaults,
  useSettingsStore,
  valuesFromRow,
} from './settings-store';

// One controllable colour-scheme query for the whole file: the appearance
// sync listens to it once per window.
const schemeListeners = new Set<() => void>();
let systemDark = false;
window.matchMedia = ((query: string) => ({
  get matches() {
    return query === '(prefers-color-scheme: dark)' && systemDark;
  },
  media: query,
  addEventListener: (_: string, fn: () => void) => schemeListeners.add(fn),
  removeEventListener: (_: string, fn: () => void) => schemeListeners.delete(fn),
})) as unknown as typeof window.matchMedia;
function setSystemDark(dark: boolean) {
  systemDark = dark;
  for (const fn of schemeListeners) fn();
}

const emptyRow: Settings = {
  id: 1,
  last_active_workspace_id: null,
  terminal_presets: null,
  terminal_presets_initialized: null,
  confirm_on_quit: null,
  terminal_link_behavior: null,
  terminal_persistence: null,
  terminal_font_family: null,
  terminal_font_size: null,
  show_resource_monitor: null,
  theme: null,
  file_open_mode: null,
  git_branch_prefix: null,
  terminal_scrollback_lines: null,
  notification_sounds_muted: null,
  notification_volume: null,
  sidebar_side: null,
  sidebar_collapsed_projects: null,
  sidebar_collapsed_git: null,
  sidebar_collapsed_filetree: null,
  command_history_enabled: null,
  terminal_ai_enabled: null,
  terminal_ai_auto_trigger: null,
  terminal_ai_provider: null,
  terminal_ai_model: null,
  terminal_ai_base_url: null,
  terminal_ai_privacy_acknowledged: null,
  terminal_completer_enabled: null,
  terminal_completer_llm_source: null,
  anonymous_id: null,
  telemetry_enabled: null,
};

let bridge: FakeBridge;
// The window starts the links once, before the first load.
beforeAll(() => startSettingsLinks());
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.answer('update_setting', null).answer('get_provider_key_status', false);
  useSettingsStore.setState({ ...settingsDefaults });
  useNotificationsStore.getState().clear();
});
afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
});

describe('reading the settings row', () => {
  it.each<[string, Partial<Settings>, Partial<ReturnType<typeof valuesFromRow>>]>([
    ['an empty row gives the defaults', {}, { terminalFontSize: 14, theme: 'dark', confirmOnQuit: true }],
    [
      'telemetry null: undecided and off',
      { telemetry_enabled: null },
      { telemetryEnabled: false, telemetryDecided: false },
    ],
    [
      'telemetry 0: decided and off',
      { telemetry_enabled: 0 },
      { telemetryEnabled: false, telemetryDecided: true },
    ],
    [
      'telemetry 1: decided and on',
      { telemetry_enabled: 1 },
      { telemetryEnabled: true, telemetryDecided: true },
    ],
    [
      'switches off only for 0',
      { confirm_on_quit: 0, show_resource_monitor: 0, command_history_enabled: 0 },
      { confirmOnQuit: false, showResourceMonitor: false, commandHistoryEnabled: false },
    ],
    [
      'switches on only for 1',
      { notification_sounds_muted: 1, sidebar_collapsed_git: 1 },
      {
        notificationSoundsMuted: true,
        sidebarSectionCollapsed: { projects: false, git: true, filetree: false },
      },
    ],
    [
      'terminal AI is off for null and 0, on for 1',
      { terminal_ai_enabled: 1, terminal_ai_privacy_acknowledged: 0 },
      { terminalAiEnabled: true, terminalAiPrivacyAcknowledged: false },
    ],
    ['an emptied base URL reads as none', { terminal_ai_base_url: '' }, { terminalAiBaseUrl: null }],
    [
      'an emptied font and prefix stay empty texts',
      { terminal_font_family: '', git_branch_prefix: '' },
      { terminalFontFamily: '', gitBranchPrefix: '' },
    ],
    [
      'a stored scrollback is not clamped',
      { terminal_scrollback_lines: 500 },
      { terminalScrollbackLines: 500 },
    ],
    [
      'the stored opt-out of AI suggestions is kept',
      { terminal_completer_llm_source: 0 },
      { terminalCompleterLlmSource: false, terminalCompleterLlmSourceDisabled: true },
    ],
    ['an unknown theme text falls back to the default', { theme: 'sepia' }, { theme: 'dark' }],
  ])('%s', (_name, row, expected) => {
    expect(valuesFromRow({ ...emptyRow, ...row })).toMatchObject(expected);
  });

  it('maps presets and sets everything in one step', async () => {
    bridge.answer('get_all_settings', { ...emptyRow, theme: 'light', terminal_font_size: 16 });
    bridge.answer('get_terminal_presets', [
      {
        id: 'p',
        name: 'Dev',
        description: null,
        command: 'npm run dev',
        cwd: '/w',
        env: {},
        icon: null,
        auto_apply: true,
      },
    ]);
    const seen: boolean[] = [];
    const stop = useSettingsStore.subscribe((s) => seen.push(s.loaded));
    await useSettingsStore.getState().load();
    stop();
    const s = useSettingsStore.getState();
    expect(s).toMatchObject({ loaded: true, theme: 'light', terminalFontSize: 16 });
    expect(s.terminalPresets).toEqual([
      { id: 'p', name: 'Dev', command: 'npm run dev', cwd: '/w', env: {}, autoApply: true },
    ]);
    expect(seen[0]).toBe(true);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('a failed load keeps the defaults and still asks for the key status', async () => {
    bridge.fail('get_all_settings', 'SQLite error: disk I/O error');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await useSettingsStore.getState().load();
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true, theme: 'dark', terminalFontSize: 14 });
    expect(bridge.callsOf('get_provider_key_status')).toEqual([{ providerId: 'anthropic' }]);
    expect(error).toHaveBeenCalledWith('[settings] Failed to load settings:', 'SQLite error: disk I/O error');
  });

  it('a failed preset load leaves the list empty', async () => {
    bridge.answer('get_all_settings', emptyRow).fail('get_terminal_presets', 'nope');
    await useSettingsStore.getState().load();
    expect(useSettingsStore.getState().terminalPresets).toEqual([]);
  });
});

describe('setters', () => {
  const s = () => useSettingsStore.getState();
  it.each<[string, () => Promise<void>, string, string]>([
    ['font size', () => s().setTerminalFontSize(10), 'terminal_font_size', '10'],
    ['font size at the top', () => s().setTerminalFontSize(24), 'terminal_font_size', '24'],
    ['no font', () => s().setTerminalFontFamily(null), 'terminal_font_family', ''],
    ['no branch prefix', () => s().setGitBranchPrefix(null), 'git_branch_prefix', ''],
    ['a switch on', () => s().setConfirmOnQuit(true), 'confirm_on_quit', '1'],
    ['a switch off', () => s().setNotificationSoundsMuted(false), 'notification_sounds_muted', '0'],
    [
      'scrollback below the range',
      () => s().setTerminalScrollbackLines(500),
      'terminal_scrollback_lines',
      '1000',
    ],
    [
      'scrollback above the range',
      () => s().setTerminalScrollbackLines(60000),
      'terminal_scrollback_lines',
      '50000',
    ],
    [
      'the projects section',
      () => s().setSidebarSectionCollapsed('projects', true),
      'sidebar_collapsed_projects',
      '1',
    ],
    [
      'the files section',
      () => s().setSidebarSectionCollapsed('filetree', true),
      'sidebar_collapsed_filetree',
      '1',
    ],
    ['the volume', () => s().setNotificationVolume(50), 'notification_volume', '50'],
  ])('%s is written as its text', async (_name, run, key, value) => {
    await run();
    expect(bridge.callsOf('update_setting')).toEqual([{ key, value }]);
  });

  it.each([9, 25])('font size %i changes nothing, sends nothing and writes nothing', async (size) => {
    const track = vi.spyOn(analytics, 'track');
    await s().setTerminalFontSize(size);
    await new Promise((r) => setTimeout(r, 0));
    expect(s().terminalFontSize).toBe(14);
    expect(bridge.calls).toEqual([]);
    expect(track).not.toHaveBeenCalled();
  });

  it('writes the value already changed; setting_changed follows through the lazy facade', async () => {
    const order: string[] = [];
    vi.spyOn(analytics, 'track').mockImplementation((event, props) =>
      order.push(`${event}:${String(props?.key)}`),
    );
    bridge.on('update_setting', () => {
      order.push(`write theme=${s().theme}`);
      return null;
    });
    await s().setTheme('light');
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(['write theme=light', 'setting_changed:theme']);
  });

  it('the scrollback reaches open terminals clamped, and a refused one is taken back', async () => {
    const apply = vi.spyOn(TerminalRegistry, 'applyScrollback');
    await s().setTerminalScrollbackLines(60000);
    expect(s().terminalScrollbackLines).toBe(50000);
    expect(apply).toHaveBeenLastCalledWith(50000);
    bridge.fail('update_setting', 'SQLite error: disk full');
    await s().setTerminalScrollbackLines(2000);
    expect(s().terminalScrollbackLines).toBe(50000);
    expect(apply).toHaveBeenLastCalledWith(50000);
  });

  it('the command history switch tells the recorder first, then stores the setting', async () => {
    bridge.answer('set_history_enabled', null);
    await s().setCommandHistoryEnabled(false);
    expect(bridge.calls.map((c) => c.command)).toEqual(['set_history_enabled', 'update_setting']);
  });

  it('the AI source switch keeps its negation beside it', async () => {
    bridge.answer('set_terminal_completer_llm_source', null);
    await s().setTerminalCompleterLlmSource(false);
    expect(s()).toMatchObject({
      terminalCompleterLlmSource: false,
      terminalCompleterLlmSourceDisabled: true,
    });
  });

  it('a new provider asks for its key status', async () => {
    bridge.answer('set_terminal_ai_provider', null).answer('get_provider_key_status', true);
    await s().setTerminalAiProvider('codex');
    expect(bridge.callsOf('get_provider_key_status')).toEqual([{ providerId: 'codex' }]);
    expect(s().terminalAiKeyConfigured).toBe(true);
  });

  it('the consent answer marks the question decided without a setting_changed event', async () => {
    const track = vi.spyOn(analytics, 'track');
    bridge.answer('set_telemetry_enabled', null);
    await s().setTelemetryEnabled(true);
    expect(s()).toMatchObject({ telemetryEnabled: true, telemetryDecided: true });
    expect(bridge.callsOf('set_telemetry_enabled')).toEqual([{ enabled: true }]);
    expect(track).not.toHaveBeenCalled();
  });

  it('a refused write puts the old value back and tells the user', async () => {
    bridge.fail('set_terminal_ai_base_url', 'Invalid base URL: not a url');
    await s().setTerminalAiBaseUrl('not a url');
    expect(s().terminalAiBaseUrl).toBeNull();
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
      level: 'error',
      title: kSettingWriteFailedTitle,
      body: 'Invalid base URL: not a url',
    });
  });

  it('a write that throws puts the old value back and tells the user', async () => {
    bridge.on('set_terminal_ai_base_url', () => Promise.reject(new Error('bridge gone')));
    await s().setTerminalAiBaseUrl('https://llm.example');
    expect(s().terminalAiBaseUrl).toBeNull();
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
      level: 'error',
      title: kSettingWriteFailedTitle,
      body: 'bridge gone',
    });
  });

  it('a refused write does not undo a later change', async () => {
    let refuse: (() => void) | undefined;
    bridge.on('set_terminal_ai_model', ({ model }) =>
      model === 'first' ? new Promise((_, reject) => (refuse = () => reject('refused'))) : null,
    );
    const first = s().setTerminalAiModel('first');
    await s().setTerminalAiModel('second');
    refuse?.();
    await first.catch(() => {});
    expect(s().terminalAiModel).toBe('second');
  });

  it('a history that could not be cleared says so', async () => {
    bridge.fail('clear_history', 'SQLite error: database is locked');
    await s().clearCommandHistory();
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
      title: 'Failed to clear command history',
      body: 'SQLite error: database is locked',
    });
  });

  it('the review name is kept for the window without a native write', async () => {
    await s().setReviewDisplayName('Ada');
    expect(s().reviewDisplayName).toBe('Ada');
    expect(bridge.calls).toEqual([]);
  });
});

describe('appearance', () => {
  it('"system" resolves through the colour-scheme query; others stay as they are', () => {
    setSystemDark(true);
    expect(resolveColorScheme('system')).toBe('dark');
    setSystemDark(false);
    expect(resolveColorScheme('system')).toBe('light');
    expect(resolveColorScheme('dark')).toBe('dark');
  });

  it('follows the operating system only while the theme is "system"', async () => {
    const xterm = vi.spyOn(TerminalRegistry, 'applyXtermTheme');
    setSystemDark(false);
    useSettingsStore.setState({ theme: 'system' });
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    setSystemDark(true);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(xterm).toHaveBeenLastCalledWith('dark');
    expect(bridge.callsOf('update_setting')).toEqual([]);

    await useSettingsStore.getState().setTheme('dark');
    xterm.mockClear();
    setSystemDark(false);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(xterm).not.toHaveBeenCalled();
  });

  it('a new terminal font reaches every open terminal', async () => {
    const font = vi.spyOn(TerminalRegistry, 'applyFont');
    await useSettingsStore.getState().setTerminalFontSize(18);
    expect(font).toHaveBeenCalledWith(null, 18);
  });
});
