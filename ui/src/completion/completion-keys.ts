// The popup's keys inside the terminal key handler, and the pane hooks that
// feed it: every input marks the line dirty, the 300 ms quiet time may
// start a request, a disposed pane closes its popup.
import { useSettingsStore } from '../settings/settings-store';
import { confirmShellLine, shellLineShadows } from '../terminal/shell-line-shadow';
import {
  terminalKeyHooks,
  terminalPaneHooks,
  type AutoTriggerState,
  type TerminalKeyContext,
} from '../terminal/terminal-hooks';
import { terminalModeTrackers } from '../terminal/terminal-mode-tracker';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { decideAutoTrigger } from './completion-logic';
import { handleProposalListKey } from './list-keys';
import { useCompletionPopupStore } from './completion-popup-store';
import { loadCompletionOverlays } from './load-overlays';

/** True when the popup took the key (it then does not reach the shell). */
export function handleCompletionKey(event: KeyboardEvent, ctx: TerminalKeyContext): boolean {
  const store = useCompletionPopupStore.getState();
  if (!store.isOpen || store.suggestions.length === 0 || store.activeSessionId !== ctx.sessionId)
    return false;
  if (handleProposalListKey(event, ctx, store, ['ArrowRight', 'End'])) return true;
  // Ctrl+Space leaves for the AI command overlay.
  if (event.code === 'Space' && event.ctrlKey) store.close();
  return false;
}

export function autoTrigger(sessionId: string, state: AutoTriggerState): void {
  const safe = terminalModeTrackers.get(sessionId)?.isAutoTriggerSafe() ?? false;
  const { terminalCompleterEnabled } = useSettingsStore.getState();
  if (!safe || !terminalCompleterEnabled) return;
  const store = useCompletionPopupStore.getState();
  // The line decided on is the screen's; while keys still wait for their
  // echo, the request checks it once they are shown.
  if (!(TerminalRegistry.getScreenLine(sessionId)?.echoPending() ?? false)) {
    if (confirmShellLine(sessionId) === 'stale') {
      if (store.isOpen) store.close();
      return;
    }
  }
  const line = shellLineShadows.get(sessionId)?.getLine() ?? '';
  switch (decideAutoTrigger(safe, terminalCompleterEnabled, line, state.lastFiredLine)) {
    case 'close-empty':
      if (store.isOpen) store.close();
      state.lastFiredLine = null;
      return;
    case 'request':
      state.lastFiredLine = line;
      void store.request(sessionId);
      return;
    case 'none':
      return;
  }
}

export function installCompletionHooks(): void {
  terminalKeyHooks.completionPopup = handleCompletionKey;
  terminalPaneHooks.markLineDirty = () => {
    void loadCompletionOverlays();
    useCompletionPopupStore.getState().markLineDirty();
  };
  terminalPaneHooks.autoTrigger = autoTrigger;
  terminalPaneHooks.closeFor = (sessionId) => {
    const store = useCompletionPopupStore.getState();
    if (store.activeSessionId === sessionId) store.close();
  };
}
