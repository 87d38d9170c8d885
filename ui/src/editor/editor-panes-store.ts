// Which buffer each editor pane of a split layout shows, and which editor
// pane had the focus last. The workspace editor tab has no entry: it shows
// the active buffer.
import { create } from 'zustand';

export interface EditorPanesState {
  panes: Record<string, { activePath: string | null }>;
  lastFocusedEditorPaneId: string | null;
  createPane(paneId: string, path: string | null): void;
  setActivePath(paneId: string, path: string): void;
  getActivePath(paneId: string): string | null;
  removePane(paneId: string): void;
  markFocused(paneId: string): void;
}

export const useEditorPanesStore = create<EditorPanesState>()((set, get) => ({
  panes: {},
  lastFocusedEditorPaneId: null,
  createPane: (paneId, path) => set((s) => ({ panes: { ...s.panes, [paneId]: { activePath: path } } })),
  setActivePath: (paneId, path) => set((s) => ({ panes: { ...s.panes, [paneId]: { activePath: path } } })),
  getActivePath: (paneId) => get().panes[paneId]?.activePath ?? null,
  removePane: (paneId) =>
    set((s) => {
      if (!(paneId in s.panes) && s.lastFocusedEditorPaneId !== paneId) return s;
      const panes = { ...s.panes };
      delete panes[paneId];
      return {
        panes,
        lastFocusedEditorPaneId: s.lastFocusedEditorPaneId === paneId ? null : s.lastFocusedEditorPaneId,
      };
    }),
  markFocused: (paneId) => {
    if (paneId in get().panes && get().lastFocusedEditorPaneId !== paneId)
      set({ lastFocusedEditorPaneId: paneId });
  },
}));
