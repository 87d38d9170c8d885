// Which terminal session the command-history overlay is open for.
import { create } from 'zustand';
import { analytics } from '../analytics/analytics';

export interface CommandHistoryOverlayState {
  isOpen: boolean;
  /** The session id of the terminal the overlay was opened for. */
  activePaneId: string | null;
  open(sessionId: string): void;
  close(): void;
}

export const useCommandHistoryOverlayStore = create<CommandHistoryOverlayState>()((set) => ({
  isOpen: false,
  activePaneId: null,
  open: (sessionId) => {
    analytics.track('command_history_used');
    set({ isOpen: true, activePaneId: sessionId });
  },
  close: () => set({ isOpen: false, activePaneId: null }),
}));
