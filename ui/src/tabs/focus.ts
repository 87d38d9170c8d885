// Gives the keyboard to the terminal of a pane once the page has drawn it.
import { TerminalRegistry } from '../terminal/terminal-registry';
import { useTabsStore } from './tabs-store';

export function focusPaneTerminal(paneId: string | null): void {
  if (paneId === null) return;
  requestAnimationFrame(() => {
    const sessionId = useTabsStore.getState().panes[paneId]?.sessionId;
    if (sessionId !== null && sessionId !== undefined) TerminalRegistry.focus(sessionId);
  });
}
