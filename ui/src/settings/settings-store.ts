// The interface's one copy of the user's settings. Defaults until the load;
// every setter changes the value at once and then writes it through to the
// native settings row, which is the only persistent copy. The store is state
// and persistence only: what follows a value (the document's theme, the
// terminals) and who tells the user about a refused write subscribe to it.
import { create } from 'zustand';
import { analytics } from '../analytics/analytics';
import { commandBindings, type Result, type Settings, type TerminalPreset } from '../bridge';
import { failureText } from '../notifications/failure-text';

export type Theme = 'dark' | 'light' | 'system';
export type TerminalLinkBehavior = 'external-browser' | 'copy-to-clipboard' | 'disabled';
export type SidebarSide = 'left' | 'right';
export type SidebarSection = 'projects' | 'git' | 'filetree';
export type TerminalAiProvider = 'anthropic' | 'openai_compat' | 'codex';

export interface StoredTerminalPreset {
  id: string;
  name: string;
  description?: string;
  command: string;
  cwd: string;
  env: Record<string, string>;
  icon?: string;
  autoApply: boolean;
}

export interface SettingsValues {
  terminalFontFamily: string | null;
  terminalFontSize: number;
  theme: Theme;
  confirmOnQuit: boolean;
  showResourceMonitor: boolean;
  gitBranchPrefix: string | null;
  terminalPresets: StoredTerminalPreset[];
  terminalLinkBehavior: TerminalLinkBehavior;
  terminalScrollbackLines: number;
  notificationSoundsMuted: boolean;
  notificationVolume: number;
  sidebarSide: SidebarSide;
  sidebarSectionCollapsed: Record<SidebarSection, boolean>;
  commandHistoryEnabled: boolean;
  terminalCompleterEnabled: boolean;
  terminalCompleterLlmSource: boolean;
  terminalCompleterLlmSourceDisabled: boolean;
  terminalAiEnabled: boolean;
  terminalAiAutoTrigger: boolean;
  terminalAiProvider: TerminalAiProvider;
  terminalAiModel: string;
  terminalAiBaseUrl: string | null;
  terminalAiPrivacyAcknowledged: boolean;
  terminalAiKeyConfigured: boolean;
  reviewDisplayName: string;
  telemetryEnabled: boolean;
  telemetryDecided: boolean;
  loaded: boolean;
}

export interface SettingsActions {
  load(): Promise<void>;
  refreshTerminalAiKeyStatus(): Promise<void>;
  setTerminalFontFamily(family: string | null): Promise<void>;
  setTerminalFontSize(size: number): Promise<void>;
  setTheme(theme: Theme): Promise<void>;
  setConfirmOnQuit(on: boolean): Promise<void>;
  setShowResourceMonitor(on: boolean): Promise<void>;
  setGitBranchPrefix(prefix: string | null): Promise<void>;
  setTerminalPresets(presets: StoredTerminalPreset[]): Promise<void>;
  setTerminalLinkBehavior(behavior: TerminalLinkBehavior): Promise<void>;
  setTerminalScrollbackLines(lines: number): Promise<void>;
  setNotificationSoundsMuted(muted: boolean): Promise<void>;
  setNotificationVolume(volume: number): Promise<void>;
  setSidebarSide(side: SidebarSide): Promise<void>;
  setSidebarSectionCollapsed(section: SidebarSection, collapsed: boolean): Promise<void>;
  setCommandHistoryEnabled(on: boolean): Promise<void>;
  clearCommandHistory(): Promise<void>;
  setTerminalCompleterEnabled(on: boolean): Promise<void>;
  setTerminalCompleterLlmSource(on: boolean): Promise<void>;
  setTerminalAiEnabled(on: boolean): Promise<void>;
  setTerminalAiAutoTrigger(on: boolean): Promise<void>;
  setTerminalAiProvider(provider: TerminalAiProvider): Promise<void>;
  setTerminalAiModel(model: string): Promise<void>;
  setTerminalAiBaseUrl(url: string | null): Promise<void>;
  setTerminalAiPrivacyAcknowledged(on: boolean): Promise<void>;
  setReviewDisplayName(name: string): Promise<void>;
  setTelemetryEnabled(on: boolean): Promise<void>;
}

export type SettingsState = SettingsValues & SettingsActions;

/** Terminal font sizes the setter accepts, in pixels. */
export const kFontSizeMin = 10;
export const kFontSizeMax = 24;
/** Scrollback the setter stores, in lines; the terminals clamp to the same bounds. */
export const kScrollbackMin = 1000;
export const kScrollbackMax = 50000;
/** Title of the notification shown when the native side refuses a write. */
export const kSettingWriteFailedTitle = 'Failed to save setting';
/** Title of the notification shown when the command history could not be cleared. */
export const kClearHistoryFailedTitle = 'Failed to clear command history';

export const settingsDefaults: SettingsValues = {
  terminalFontFamily: null,
  terminalFontSize: 14,
  theme: 'dark',
  confirmOnQuit: true,
  showResourceMonitor: true,
  gitBranchPrefix: null,
  terminalPresets: [],
  terminalLinkBehavior: 'external-browser',
  terminalScrollbackLines: 5000,
  notificationSoundsMuted: false,
  notificationVolume: 100,
  sidebarSide: 'left',
  sidebarSectionCollapsed: { projects: false, git: false, filetree: false },
  commandHistoryEnabled: true,
  terminalCompleterEnabled: true,
  terminalCompleterLlmSource: true,
  terminalCompleterLlmSourceDisabled: false,
  terminalAiEnabled: false,
  terminalAiAutoTrigger: true,
  terminalAiProvider: 'anthropic',
  terminalAiModel: 'claude-haiku-4-5-20251001',
  terminalAiBaseUrl: null,
  terminalAiPrivacyAcknowledged: false,
  terminalAiKeyConfigured: false,
  reviewDisplayName: '',
  telemetryEnabled: false,
  telemetryDecided: false,
  loaded: false,
};

const sectionKeys: Record<SidebarSection, string> = {
  projects: 'sidebar_collapsed_projects',
  git: 'sidebar_collapsed_git',
  filetree: 'sidebar_collapsed_filetree',
};

function oneOf<T extends string>(value: string | null, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}
const offOnlyFor0 = (v: number | null) => v !== 0;
const onOnlyFor1 = (v: number | null) => v === 1;
const onUnless0OrNull = (v: number | null) => v !== null && v !== 0;
const flag = (on: boolean) => (on ? '1' : '0');

/** A write the native side refused, or a command that failed, with its title for the user. */
export interface SettingsFailure {
  title: string;
  message: string;
  /** The setting whose write failed, so the screen can say so beside it. */
  key?: string;
}

const failureListeners = new Set<(failure: SettingsFailure) => void>();

/** Calls `listener` with every failure of a setting's write; returns the unsubscribe function. */
export function onSettingsFailure(listener: (failure: SettingsFailure) => void): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

function reportFailure(title: string, message: string, key?: string): void {
  // A failure nobody listens to still leaves a trace.
  if (failureListeners.size === 0) console.error(`[settings] ${title}:`, message);
  const failure: SettingsFailure = key === undefined ? { title, message } : { title, message, key };
  for (const listener of failureListeners) listener(failure);
}

/** The store's preset from the native record. */
export function presetFromNative(p: TerminalPreset): StoredTerminalPreset {
  const preset: StoredTerminalPreset = {
    id: p.id,
    name: p.name,
    command: p.command,
    cwd: p.cwd,
    env: Object.fromEntries(Object.entries(p.env ?? {}).filter(([, v]) => v !== undefined)) as Record<
      string,
      string
    >,
    autoApply: p.auto_apply,
  };
  if (p.description !== null) preset.description = p.description;
  if (p.icon !== null) preset.icon = p.icon;
  return preset;
}

/** The native record of a store preset. */
export function presetToNative(p: StoredTerminalPreset): TerminalPreset {
  return {
    id: p.id,
    name: p.name,
    description: p.description ?? null,
    command: p.command,
    cwd: p.cwd,
    env: p.env,
    icon: p.icon ?? null,
    auto_apply: p.autoApply,
  };
}

/** The fields the settings row fills, read as each column's rule says. */
export function valuesFromRow(row: Settings): Omit<SettingsValues, 'terminalPresets' | 'loaded'> {
  // The stored choice about AI suggestions is honoured like every other
  // switch: forgetting it would send typed lines to the provider again.
  const llmSource = offOnlyFor0(row.terminal_completer_llm_source);
  const d = settingsDefaults;
  return {
    terminalFontFamily: row.terminal_font_family,
    terminalFontSize: row.terminal_font_size ?? d.terminalFontSize,
    theme: oneOf(row.theme, ['dark', 'light', 'system'], d.theme),
    confirmOnQuit: offOnlyFor0(row.confirm_on_quit),
    showResourceMonitor: offOnlyFor0(row.show_resource_monitor),
    gitBranchPrefix: row.git_branch_prefix,
    terminalLinkBehavior: oneOf(
      row.terminal_link_behavior,
      ['external-browser', 'copy-to-clipboard', 'disabled'],
      d.terminalLinkBehavior,
    ),
    terminalScrollbackLines: row.terminal_scrollback_lines ?? d.terminalScrollbackLines,
    notificationSoundsMuted: onOnlyFor1(row.notification_sounds_muted),
    notificationVolume: row.notification_volume ?? d.notificationVolume,
    sidebarSide: oneOf(row.sidebar_side, ['left', 'right'], d.sidebarSide),
    sidebarSectionCollapsed: {
      projects: onOnlyFor1(row.sidebar_collapsed_projects),
      git: onOnlyFor1(row.sidebar_collapsed_git),
      filetree: onOnlyFor1(row.sidebar_collapsed_filetree),
    },
    commandHistoryEnabled: offOnlyFor0(row.command_history_enabled),
    terminalCompleterEnabled: offOnlyFor0(row.terminal_completer_enabled),
    terminalCompleterLlmSource: llmSource,
    terminalCompleterLlmSourceDisabled: !llmSource,
    terminalAiEnabled: onUnless0OrNull(row.terminal_ai_enabled),
    terminalAiAutoTrigger: offOnlyFor0(row.terminal_ai_auto_trigger),
    terminalAiProvider: oneOf(
      row.terminal_ai_provider,
      ['anthropic', 'openai_compat', 'codex'],
      d.terminalAiProvider,
    ),
    terminalAiModel: row.terminal_ai_model ?? d.terminalAiModel,
    terminalAiBaseUrl: row.terminal_ai_base_url === '' ? null : row.terminal_ai_base_url,
    terminalAiPrivacyAcknowledged: onUnless0OrNull(row.terminal_ai_privacy_acknowledged),
    terminalAiKeyConfigured: false,
    reviewDisplayName: '',
    telemetryEnabled: onOnlyFor1(row.telemetry_enabled),
    telemetryDecided: row.telemetry_enabled !== null,
  };
}

/** `setting_changed` with the key; it leaves after the current step, once the change is made. */
export function trackSettingChanged(key: string): void {
  queueMicrotask(() => analytics.track('setting_changed', { key }));
}

type Write = () => Promise<Result<unknown, string> | undefined>;

export const useSettingsStore = create<SettingsState>()((set, get) => {
  // Changes the values at once, then writes them. A refused write puts the
  // values back (unless a later change replaced them) and tells the user, so
  // the screen never shows a setting the next start would not.
  async function change(
    analyticsKey: string | null,
    patch: Partial<SettingsValues>,
    write: Write,
  ): Promise<void> {
    if (analyticsKey !== null) trackSettingChanged(analyticsKey);
    const keys = Object.keys(patch) as (keyof SettingsValues)[];
    const before = Object.fromEntries(keys.map((k) => [k, get()[k]])) as Partial<SettingsValues>;
    set(patch);
    // A write that throws is refused as much as one that answers an error.
    const result = await write().catch((e: unknown) => ({ status: 'error' as const, error: failureText(e) }));
    if (result?.status !== 'error') return;
    const state = get();
    if (keys.every((k) => state[k] === patch[k])) set(before);
    reportFailure(kSettingWriteFailedTitle, result.error, analyticsKey ?? undefined);
  }

  const update = (key: string, value: string) => () => commandBindings.updateSetting(key, value);

  return {
    ...settingsDefaults,

    async load() {
      const answer = await commandBindings.getAllSettings().catch((e: unknown) => ({
        status: 'error' as const,
        error: failureText(e),
      }));
      if (answer.status === 'ok') {
        let presets: StoredTerminalPreset[] = [];
        try {
          const p = await commandBindings.getTerminalPresets();
          if (p.status === 'ok') presets = p.data.map(presetFromNative);
        } catch (e) {
          console.error('[settings] Failed to load terminal presets:', e);
        }
        set({ ...valuesFromRow(answer.data), terminalPresets: presets, loaded: true });
      } else {
        console.error('[settings] Failed to load settings:', answer.error);
        set({ loaded: true });
      }
      await get().refreshTerminalAiKeyStatus();
    },

    async refreshTerminalAiKeyStatus() {
      let configured = false;
      try {
        const answer = await commandBindings.getProviderKeyStatus(get().terminalAiProvider);
        configured = answer.status === 'ok' && answer.data === true;
      } catch {
        configured = false;
      }
      set({ terminalAiKeyConfigured: configured });
    },

    setTerminalFontFamily: (family) =>
      change(
        'terminal_font_family',
        { terminalFontFamily: family },
        update('terminal_font_family', family ?? ''),
      ),

    async setTerminalFontSize(size) {
      if (!Number.isFinite(size) || size < kFontSizeMin || size > kFontSizeMax) return;
      await change(
        'terminal_font_size',
        { terminalFontSize: size },
        update('terminal_font_size', String(size)),
      );
    },

    setTheme: (theme) => change('theme', { theme }, update('theme', theme)),
    setConfirmOnQuit: (on) =>
      change('confirm_on_quit', { confirmOnQuit: on }, update('confirm_on_quit', flag(on))),
    setShowResourceMonitor: (on) =>
      change('show_resource_monitor', { showResourceMonitor: on }, update('show_resource_monitor', flag(on))),
    setGitBranchPrefix: (prefix) =>
      change('git_branch_prefix', { gitBranchPrefix: prefix }, update('git_branch_prefix', prefix ?? '')),
    setTerminalPresets: (presets) =>
      change('terminal_presets', { terminalPresets: presets }, () =>
        commandBindings.saveTerminalPresets(presets.map(presetToNative)),
      ),
    setTerminalLinkBehavior: (behavior) =>
      change(
        'terminal_link_behavior',
        { terminalLinkBehavior: behavior },
        update('terminal_link_behavior', behavior),
      ),

    async setTerminalScrollbackLines(lines) {
      const n = Math.min(Math.max(Math.trunc(lines), kScrollbackMin), kScrollbackMax);
      if (!Number.isFinite(n)) return;
      await change(
        'terminal_scrollback_lines',
        { terminalScrollbackLines: n },
        update('terminal_scrollback_lines', String(n)),
      );
    },

    setNotificationSoundsMuted: (muted) =>
      change(
        'notification_sounds_muted',
        { notificationSoundsMuted: muted },
        update('notification_sounds_muted', flag(muted)),
      ),
    setNotificationVolume: (volume) =>
      change(
        'notification_volume',
        { notificationVolume: volume },
        update('notification_volume', String(volume)),
      ),
    setSidebarSide: (side) => change('sidebar_side', { sidebarSide: side }, update('sidebar_side', side)),
    setSidebarSectionCollapsed: (section, collapsed) =>
      change(
        'sidebar_section_collapsed',
        { sidebarSectionCollapsed: { ...get().sidebarSectionCollapsed, [section]: collapsed } },
        update(sectionKeys[section] ?? sectionKeys.filetree, flag(collapsed)),
      ),

    setCommandHistoryEnabled: (on) =>
      change('command_history_enabled', { commandHistoryEnabled: on }, async () => {
        const answer = await commandBindings.setHistoryEnabled(on);
        if (answer.status === 'error') return answer;
        return commandBindings.updateSetting('command_history_enabled', flag(on));
      }),

    // A history that was not cleared must not look cleared.
    async clearCommandHistory() {
      const answer = await commandBindings.clearHistory();
      if (answer.status === 'error') reportFailure(kClearHistoryFailedTitle, answer.error, 'clear_history');
    },

    setTerminalCompleterEnabled: (on) =>
      change('terminal_completer_enabled', { terminalCompleterEnabled: on }, () =>
        commandBindings.setTerminalCompleterEnabled(on),
      ),
    setTerminalCompleterLlmSource: (on) =>
      change(
        'terminal_completer_llm_source',
        { terminalCompleterLlmSource: on, terminalCompleterLlmSourceDisabled: !on },
        () => commandBindings.setTerminalCompleterLlmSource(on),
      ),
    setTerminalAiEnabled: (on) =>
      change('terminal_ai_enabled', { terminalAiEnabled: on }, () =>
        commandBindings.setTerminalAiEnabled(on),
      ),
    setTerminalAiAutoTrigger: (on) =>
      change('terminal_ai_auto_trigger', { terminalAiAutoTrigger: on }, () =>
        commandBindings.setTerminalAiAutoTrigger(on),
      ),

    async setTerminalAiProvider(provider) {
      await change('terminal_ai_provider', { terminalAiProvider: provider }, () =>
        commandBindings.setTerminalAiProvider(provider),
      );
      await get().refreshTerminalAiKeyStatus();
    },

    setTerminalAiModel: (model) =>
      change('terminal_ai_model', { terminalAiModel: model }, () =>
        commandBindings.setTerminalAiModel(model),
      ),
    setTerminalAiBaseUrl: (url) =>
      change('terminal_ai_base_url', { terminalAiBaseUrl: url }, () =>
        commandBindings.setTerminalAiBaseUrl(url),
      ),
    setTerminalAiPrivacyAcknowledged: (on) =>
      change('terminal_ai_privacy_acknowledged', { terminalAiPrivacyAcknowledged: on }, () =>
        commandBindings.setTerminalAiPrivacyAcknowledged(on),
      ),

    // The settings row has no column for the review name, so the native side
    // would refuse every write; it lives for this window only.
    setReviewDisplayName: (name) =>
      change('review_display_name', { reviewDisplayName: name }, async () => undefined),

    // The facade is switched in the same step, so an event sent right after
    // the answer (app_opened after "Allow") is not lost.
    async setTelemetryEnabled(on) {
      const before = { telemetryEnabled: get().telemetryEnabled, telemetryDecided: get().telemetryDecided };
      set({ telemetryEnabled: on, telemetryDecided: true });
      analytics.setEnabled(on);
      const answer = await commandBindings.setTelemetryEnabled(on);
      if (answer.status !== 'error') return;
      if (get().telemetryEnabled === on) {
        set(before);
        analytics.setEnabled(before.telemetryEnabled);
      }
      reportFailure(kSettingWriteFailedTitle, answer.error, 'telemetry_enabled');
    },
  };
});
