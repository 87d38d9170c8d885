// Which terminal session the command-history overlay is open for.
import { create } from 'zustand';

export interface CommandHistoryOverlayState {
  sessionId: string | null;
  openFor(sessionId: string): void;
  close(): void;
}

export const useCommandHistoryOverlayStore = create<CommandHistoryOverlayState>()((set) => ({
  sessionId: null,
  openFor: (sessionId) => set({ sessionId }),
  close: () => set({ sessionId: null }),
}));
