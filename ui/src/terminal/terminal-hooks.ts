// Where the overlays around a terminal pane (completion popup, AI command
// overlay, inline Ask AI, command history, the shell-integration snippet
// dialog) plug in. Each is filled by its own module once it exists; an
// empty hook leaves the terminal's default behaviour.
import type { ComponentType } from 'react';
import type { ShellLineShadow } from './shell-line-shadow';
import type { TerminalModeTracker } from './terminal-mode-tracker';

export interface TerminalKeyContext {
  sessionId: string;
  tracker: TerminalModeTracker | null;
  model: ShellLineShadow | null;
  openFindBar(): void;
  /** Sends bytes to the session (write_session). */
  send(bytes: number[]): void;
}

/** Keys of the overlays. The two key tables return true when they took the key. */
export interface TerminalKeyHooks {
  /** The completion popup, while open: its own keys. */
  completionPopup?(event: KeyboardEvent, ctx: TerminalKeyContext): boolean;
  /** The AI command overlay, while it shows results: its own keys. */
  aiCommandOverlay?(event: KeyboardEvent, ctx: TerminalKeyContext): boolean;
  /** Inline Ask AI: whether the event is its key binding, and opening it. */
  askAi?: { matches(event: KeyboardEvent): boolean; open(sessionId: string): void };
  /** Opens the AI command overlay for the line being typed (Ctrl+Space). */
  openAiCommandOverlay?(sessionId: string, line: string): void;
  /** Opens the command-history overlay for the session. */
  openCommandHistory?(sessionId: string): void;
}

/** The auto-trigger's memory of one pane. */
export interface AutoTriggerState {
  lastFiredLine: string | null;
}

/** What a pane tells the completion popup about its input. */
export interface TerminalPaneHooks {
  /** The user typed: the popup's line is stale (its ghost text hides). */
  markLineDirty?(sessionId: string): void;
  /** 300 ms after the last input. */
  autoTrigger?(sessionId: string, state: AutoTriggerState): void;
  /** The same pause for the AI command overlay, which takes it while the command completer is off. */
  aiCommandAutoTrigger?(sessionId: string, state: AutoTriggerState): void;
  /** The pane goes away: close the popup if it is this session's. */
  closeFor?(sessionId: string): void;
}

export interface ShellIntegrationSnippetDialogProps {
  sessionId: string | null;
  open: boolean;
  onClose(): void;
}

export interface TerminalViewSlots {
  ShellIntegrationSnippetDialog?: ComponentType<ShellIntegrationSnippetDialogProps>;
}

export const terminalKeyHooks: TerminalKeyHooks = {};
export const terminalPaneHooks: TerminalPaneHooks = {};
export const terminalViewSlots: TerminalViewSlots = {};

/**
 * Told when a shell marks a command's end (OSC 133 D): what it ran may have
 * changed the repository or the files. Add a listener, delete it when done.
 */
export const commandFinishedListeners = new Set<(sessionId: string) => void>();
