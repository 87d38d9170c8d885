// The one pending request to decide about dirty editor buffers before they
// are closed. The shell shows the unsaved-changes dialog for it.
import { create } from 'zustand';

export type ProceedAction = () => void | Promise<void>;

export interface CloseConfirmState {
  pendingPath: string | null;
  pendingPaths: string[];
  /** What to do once the user chose to save or discard; null: close those buffers. */
  onProceed: ProceedAction | null;
  request(path: string, onProceed?: ProceedAction): void;
  requestMany(paths: string[], onProceed?: ProceedAction): void;
  clear(): void;
}

export const useCloseConfirmStore = create<CloseConfirmState>()((set) => ({
  pendingPath: null,
  pendingPaths: [],
  onProceed: null,
  request: (path, onProceed) => useCloseConfirmStore.getState().requestMany([path], onProceed),
  requestMany: (paths, onProceed) => {
    const unique = [...new Set(paths.filter((p) => p !== ''))];
    set({ pendingPaths: unique, pendingPath: unique[0] ?? null, onProceed: onProceed ?? null });
  },
  clear: () => set({ pendingPath: null, pendingPaths: [], onProceed: null }),
}));
