// All tabs of all workspaces, their panes and which is active and focused.
import { create } from 'zustand';

export type LayoutNode =
  string | { direction: 'row' | 'column'; first: LayoutNode; second: LayoutNode; splitPercentage: number };

export interface Pane {
  id: string;
  type: 'terminal' | 'chat' | 'editor';
  sessionId: string | null;
  chatSessionId?: string;
  initialCwd?: string;
  presetId?: string;
}

export interface Tab {
  id: string;
  workspaceId: string;
  name: string;
  order: number;
  layout: LayoutNode;
  diffInfo?: { repoPath: string; filePath: string; staged: boolean; base: unknown };
  markdownInfo?: { filePath: string };
  editorInfo?: { kind: 'editor' };
}

export interface TabsState {
  tabs: Tab[];
  panes: Record<string, Pane>;
  activeTabId: string | null;
  focusedPaneId: string | null;
  activeTabByWorkspace: Record<string, string>;
  currentWorkspaceId: string;
  setActiveTab(tabId: string): void;
  setFocusedPane(paneId: string | null): void;
}

export const useTabsStore = create<TabsState>()((set) => ({
  tabs: [],
  panes: {},
  activeTabId: null,
  focusedPaneId: null,
  activeTabByWorkspace: {},
  currentWorkspaceId: 'default',
  setActiveTab: (tabId) => set({ activeTabId: tabId }),
  setFocusedPane: (paneId) => set({ focusedPaneId: paneId }),
}));
