// The open settings dialog: the column of tabs and the one pane shown. Only
// the active pane is mounted, so its fields start afresh from the store.
import {
  BellIcon,
  CodeBracketIcon,
  Cog6ToothIcon,
  CommandLineIcon,
  KeyIcon,
  ShieldCheckIcon,
  SparklesIcon,
  Square3Stack3DIcon,
  SwatchIcon,
} from '@heroicons/react/24/outline';
import { useRef, useState, type ComponentType, type SVGProps } from 'react';
import { AiSettingsPane } from '../ai-settings/AiSettingsPane';
import { ModalDialog } from '../dialog/ModalDialog';
import { KeybindingsPane } from '../keybindings/KeybindingsPane';
import { AppearancePane } from './panes/AppearancePane';
import { GeneralPane } from './panes/GeneralPane';
import { GitPane } from './panes/GitPane';
import { NotificationsPane } from './panes/NotificationsPane';
import { PresetsPane } from './panes/PresetsPane';
import { PrivacyPane } from './panes/PrivacyPane';
import { TerminalPane } from './panes/TerminalPane';
import { SettingFailuresProvider } from './setting-failures';
import { settingsTabs, type SettingsTabId } from './settings-tabs';

const tabIcons: Record<SettingsTabId, ComponentType<SVGProps<SVGSVGElement>>> = {
  general: Cog6ToothIcon,
  appearance: SwatchIcon,
  terminal: CommandLineIcon,
  ai: SparklesIcon,
  presets: Square3Stack3DIcon,
  git: CodeBracketIcon,
  keybindings: KeyIcon,
  notifications: BellIcon,
  privacy: ShieldCheckIcon,
};

export interface SettingsPanelProps {
  onOpenChange(open: boolean): void;
  initialTab: SettingsTabId;
}

export default function SettingsPanel({ onOpenChange, initialTab }: SettingsPanelProps) {
  // A new initial tab while open moves there too.
  const [shown, setShown] = useState({ initialTab, tab: initialTab });
  if (shown.initialTab !== initialTab) setShown({ initialTab, tab: initialTab });
  const tab = shown.initialTab === initialTab ? shown.tab : initialTab;
  const setTab = (next: SettingsTabId) => setShown({ initialTab, tab: next });
  const recording = useRef(false);

  const pane = {
    general: <GeneralPane />,
    appearance: <AppearancePane />,
    terminal: <TerminalPane />,
    ai: <AiSettingsPane />,
    presets: <PresetsPane />,
    git: <GitPane />,
    keybindings: <KeybindingsPane onRecordingChange={(on) => (recording.current = on)} />,
    notifications: <NotificationsPane />,
    privacy: <PrivacyPane />,
  }[tab];

  return (
    <ModalDialog
      open
      // Escape belongs to the shortcut recorder while it records.
      onClose={() => {
        if (!recording.current) onOpenChange(false);
      }}
      labelledBy="settings-title"
      zIndex="z-40"
      className="flex h-[600px] max-h-[85vh] w-[560px] max-w-[95vw] flex-col p-0!"
      panelProps={{ 'data-settings-tab': tab }}
    >
      <div className="flex items-center border-b border-[var(--border)] px-4 py-3">
        <h2 id="settings-title" className="flex-1 text-base font-semibold">
          Settings
        </h2>
        <span className="sr-only">Application settings</span>
        <button
          type="button"
          aria-label="Close"
          onClick={() => onOpenChange(false)}
          className="rounded px-1.5 text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]"
        >
          ✕
        </button>
      </div>
      <div className="flex min-h-0 flex-1">
        <nav
          aria-label="Settings sections"
          className="w-[140px] shrink-0 border-r border-[var(--border)] p-2"
        >
          <ul role="tablist" aria-orientation="vertical" className="flex flex-col gap-0.5">
            {settingsTabs.map(({ id, label }) => {
              const Icon = tabIcons[id];
              return (
                <li key={id}>
                  <button
                    type="button"
                    role="tab"
                    id={`settings-tab-${id}`}
                    aria-selected={tab === id}
                    aria-controls="settings-pane"
                    onClick={() => setTab(id)}
                    className={`flex w-full items-center gap-2 rounded px-2 py-1.5 text-left ${tab === id ? 'bg-[var(--accent)] font-medium text-[var(--foreground)]' : 'text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]'}`}
                  >
                    <Icon aria-hidden="true" className="h-4 w-4 shrink-0" />
                    {label}
                  </button>
                </li>
              );
            })}
          </ul>
        </nav>
        <div
          id="settings-pane"
          role="tabpanel"
          aria-labelledby={`settings-tab-${tab}`}
          className="min-w-0 flex-1 overflow-y-auto p-4"
        >
          <SettingFailuresProvider key={tab}>{pane}</SettingFailuresProvider>
        </div>
      </div>
    </ModalDialog>
  );
}
