// The interface's one copy of the user's settings. Defaults until the load.
import { create } from 'zustand';

export type Theme = 'dark' | 'light' | 'system';
export type TerminalLinkBehavior = 'external-browser' | 'copy-to-clipboard' | 'disabled';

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

export interface SettingsState {
  terminalFontFamily: string | null;
  terminalFontSize: number;
  theme: Theme;
  terminalScrollbackLines: number;
  terminalPresets: StoredTerminalPreset[];
  terminalLinkBehavior: TerminalLinkBehavior;
  terminalCompleterEnabled: boolean;
  terminalAiEnabled: boolean;
  terminalAiAutoTrigger: boolean;
  terminalAiKeyConfigured: boolean;
  loaded: boolean;
}

export const useSettingsStore = create<SettingsState>()(() => ({
  terminalFontFamily: null,
  terminalFontSize: 14,
  theme: 'dark',
  terminalScrollbackLines: 5000,
  terminalPresets: [],
  terminalLinkBehavior: 'external-browser',
  terminalCompleterEnabled: true,
  terminalAiEnabled: false,
  terminalAiAutoTrigger: true,
  terminalAiKeyConfigured: false,
  loaded: false,
}));
