// Opening the command-history overlay for a terminal, and handing a chosen
// command to that terminal.
import { commandBindings } from '../bridge';
import { shellLineShadows } from '../terminal/shell-line-shadow';
import { terminalKeyHooks } from '../terminal/terminal-hooks';
import { terminalModeTrackers } from '../terminal/terminal-mode-tracker';
import { useCommandHistoryOverlayStore } from './command-history-overlay-store';
import { insertableText } from './history-view';

/** Opens the overlay for the session, unless a full-screen program owns its screen. */
export function openCommandHistory(sessionId: string): void {
  if (terminalModeTrackers.get(sessionId)?.isOverlaySafe() === false) return;
  useCommandHistoryOverlayStore.getState().open(sessionId);
}

/** Inserts the command into the session as typed, without running it. Never rejects. */
export async function insertIntoPane(sessionId: string, command: string): Promise<void> {
  const text = insertableText(command, terminalModeTrackers.get(sessionId)?.bracketedPaste ?? false);
  shellLineShadows.get(sessionId)?.consumeInput(text);
  try {
    const answer = await commandBindings.insertIntoPane(sessionId, text);
    if (answer.status === 'error') console.error('[history] insert_into_pane failed:', answer.error);
  } catch (error) {
    console.error('[history] insert_into_pane failed:', error);
  }
}

/** The terminal's history keys open the overlay from here on. */
export function installCommandHistoryKeys(): void {
  terminalKeyHooks.openCommandHistory = openCommandHistory;
}
