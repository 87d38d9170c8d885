// The overlay's openers (Ctrl+Space, the 300 ms pause) and its keys inside
// the terminal key handler while it shows results.
import { handleProposalListKey } from '../completion/list-keys';
import { useSettingsStore } from '../settings/settings-store';
import { shellLineShadows, takeTypedAhead } from '../terminal/shell-line-shadow';
import {
  terminalKeyHooks,
  terminalPaneHooks,
  type AutoTriggerState,
  type TerminalKeyContext,
} from '../terminal/terminal-hooks';
import { terminalModeTrackers } from '../terminal/terminal-mode-tracker';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { useAiCommandStore } from './ai-command-store';

/** Ctrl+Space: the key handler has checked the settings and the screen; `typed` is the line model's line. */
export function openFromKey(sessionId: string, typed: string): void {
  const line = takeTypedAhead(sessionId) ? (shellLineShadows.get(sessionId)?.getLine() ?? typed) : typed;
  const store = useAiCommandStore.getState();
  store.open(sessionId, line, 'manual');
  if (line.trim() !== '') void store.generate(line, TerminalRegistry.readRecentOutput(sessionId));
}

/** The pause after typing, with the command completer off. */
export function autoTrigger(sessionId: string, state: AutoTriggerState): void {
  if (!(terminalModeTrackers.get(sessionId)?.isAutoTriggerSafe() ?? false)) return;
  const s = useSettingsStore.getState();
  if (s.terminalCompleterEnabled) return;
  if (!s.terminalAiEnabled || !s.terminalAiAutoTrigger || !s.terminalAiKeyConfigured) return;
  const store = useAiCommandStore.getState();
  if (store.isOpen && store.origin === 'manual') return;
  const line = shellLineShadows.get(sessionId)?.getLine() ?? '';
  if (line.trim() === '') {
    if (store.isOpen && store.origin === 'auto') store.close();
    state.lastFiredLine = null;
    return;
  }
  if (line === state.lastFiredLine) return;
  state.lastFiredLine = line;
  if (!store.isOpen || store.activeSessionId !== sessionId) store.open(sessionId, line, 'auto');
  // The same 20 rows within 4 KB as Ctrl+Space: what the Terminal AI notice tells the user is sent.
  void useAiCommandStore.getState().generate(line, TerminalRegistry.readRecentOutput(sessionId));
}

/** True when the overlay took the key (it then does not reach the shell). */
export function handleAiOverlayKey(event: KeyboardEvent, ctx: TerminalKeyContext): boolean {
  const store = useAiCommandStore.getState();
  if (!store.isOpen || store.phase !== 'result' || store.activeSessionId !== ctx.sessionId) return false;
  if (store.suggestions.length === 0) return false;
  return handleProposalListKey(event, ctx, store, ['ArrowRight']);
}

export function installAiCommandHooks(): void {
  terminalKeyHooks.aiCommandOverlay = handleAiOverlayKey;
  terminalKeyHooks.openAiCommandOverlay = openFromKey;
  terminalPaneHooks.aiCommandAutoTrigger = autoTrigger;
}
