// All tabs of all workspaces, their panes and which is active and focused.
// Every operation changes the store in one step.
import { create } from 'zustand';
import type { RestoredTab, TabStateInput } from '../bridge';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { editorPanesLink } from './editor-panes-link';
import {
  equalize,
  isLayoutNode,
  leaves,
  removeLeaf,
  splitLeaf,
  successorLeaf,
  type SplitDirection,
} from './layout';
import { trackUsage } from './usage';
import { workspaceFolder } from './workspace-link';
import { lastPathSegment } from '../app/path-name';

export type LayoutNode =
  string | { direction: 'row' | 'column'; first: LayoutNode; second: LayoutNode; splitPercentage: number };

export type PaneType = 'terminal' | 'chat' | 'editor';

export interface Pane {
  id: string;
  type: PaneType;
  sessionId: string | null;
  chatSessionId?: string;
  initialCwd?: string;
  presetId?: string;
}

export type DiffBase = 'Staged' | 'Unstaged' | 'Head' | { AgainstBase: string };

export interface Tab {
  id: string;
  workspaceId: string;
  name: string;
  order: number;
  layout: LayoutNode;
  diffInfo?: { repoPath: string; filePath: string; staged: boolean; base: DiffBase };
  markdownInfo?: { filePath: string };
  editorInfo?: { kind: 'editor' };
}

/** A split is allowed only while the tab has fewer panes than this. */
export const kMaxPanesPerTab = 8;

export interface TabsState {
  tabs: Tab[];
  panes: Record<string, Pane>;
  activeTabId: string | null;
  focusedPaneId: string | null;
  activeTabByWorkspace: Record<string, string>;
  currentWorkspaceId: string;
  /** Adds a terminal (or with "chat", a chat) tab; a second argument other than those is the folder. Returns the tab id. */
  addTab(workspaceId: string, kindOrFolder?: string, presetId?: string): string;
  removeTab(tabId: string): void;
  setActiveTab(tabId: string): void;
  reorderTabs(from: number, to: number): void;
  setPaneSessionId(paneId: string, id: string): void;
  getActivePane(): Pane | null;
  tabsForWorkspace(workspaceId: string): Tab[];
  activeTabForWorkspace(workspaceId: string): Tab | null;
  setCurrentWorkspace(workspaceId: string): void;
  /** Returns the new pane's id, or `paneId` when nothing was done. */
  splitPane(tabId: string, paneId: string, direction: SplitDirection, kind?: PaneType): string;
  closePane(tabId: string, paneId: string): void;
  removeTabsForWorkspace(workspaceId: string): void;
  updateLayout(tabId: string, layout: LayoutNode | null): void;
  setFocusedPane(paneId: string | null): void;
  equalizePanes(tabId: string): void;
  getPaneCount(tabId: string): number;
  openDiffTab(repoPath: string, filePath: string, staged: boolean, base?: DiffBase): void;
  openMarkdownTab(workspaceId: string, filePath: string): void;
  openEditorTab(workspaceId: string): void;
  /** Every layout tab of every workspace as the native side saves it, in list order. */
  getAllTabsForSave(): TabStateInput[];
  /** Replaces the whole store with the restored tabs. */
  restoreFromSaved(tabs: RestoredTab[]): void;
}

export function isLayoutTab(tab: Tab): boolean {
  return tab.diffInfo === undefined && tab.markdownInfo === undefined && tab.editorInfo === undefined;
}

/** Tabs that outlive a restart: the editor tab by its id alone, its files come back with the editor's state. */
function isSavedTab(tab: Tab): boolean {
  return isLayoutTab(tab) || tab.editorInfo !== undefined;
}

/** The tab's first pane in layout order; null for a single-view tab. */
export function firstPaneOf(tab: Tab | null | undefined): string | null {
  if (tab === null || tab === undefined || !isLayoutTab(tab)) return null;
  return leaves(tab.layout)[0] ?? null;
}

function baseKey(base: DiffBase): string {
  if (typeof base === 'object') return 'against-' + base.AgainstBase;
  return base.toLowerCase();
}

function baseLabel(base: DiffBase): string {
  if (base === 'Head') return 'HEAD';
  return baseKey(base);
}

export function diffTabId(workspaceId: string, filePath: string, base: DiffBase): string {
  return 'diff-' + workspaceId + '-' + filePath.replace(/\\/g, '/') + '-' + baseKey(base);
}

export function markdownTabId(workspaceId: string, filePath: string): string {
  return workspaceId + ':markdown-viewer:' + filePath.replace(/\\/g, '/');
}

export function editorTabId(workspaceId: string): string {
  return 'editor:' + workspaceId;
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) as unknown };
  } catch {
    return { ok: false };
  }
}

function dropPanes(panes: Record<string, Pane>, tab: Tab): Record<string, Pane> {
  if (!isLayoutTab(tab)) return panes;
  const next = { ...panes };
  for (const id of leaves(tab.layout)) {
    if (next[id]?.type === 'editor') editorPanesLink.close(id);
    delete next[id];
  }
  return next;
}

export const useTabsStore = create<TabsState>()((set, get) => {
  /** Makes `tab` its workspace's active tab, and the shown one when its workspace is current. */
  const activate = (tab: Tab): Partial<TabsState> => {
    const s = get();
    const change: Partial<TabsState> = {
      activeTabByWorkspace: { ...s.activeTabByWorkspace, [tab.workspaceId]: tab.id },
    };
    if (tab.workspaceId === s.currentWorkspaceId) {
      change.activeTabId = tab.id;
      change.focusedPaneId = firstPaneOf(tab);
    }
    return change;
  };

  /** Activates the tab with `id` when it exists, else appends `make()` and activates it. */
  const openSingleView = (id: string, make: () => Tab, onCreate?: () => void) => {
    const s = get();
    const existing = s.tabs.find((t) => t.id === id);
    if (existing !== undefined) {
      set(activate(existing));
      return;
    }
    const tab = make();
    onCreate?.();
    set({ tabs: [...s.tabs, tab], ...activate(tab) });
  };

  return {
    tabs: [],
    panes: {},
    activeTabId: null,
    focusedPaneId: null,
    activeTabByWorkspace: {},
    currentWorkspaceId: 'default',

    addTab: (workspaceId, kindOrFolder, presetId) => {
      const kind: PaneType = kindOrFolder === 'chat' ? 'chat' : 'terminal';
      let folder: string | null =
        kindOrFolder !== undefined && kindOrFolder !== 'chat' && kindOrFolder !== 'terminal'
          ? kindOrFolder
          : null;
      trackUsage('terminal_session_started', { pane_type: kind });
      if (kind === 'terminal' && folder === null) folder = workspaceFolder(workspaceId);
      const s = get();
      const count = s.tabs.length;
      const pane: Pane = { id: crypto.randomUUID(), type: kind, sessionId: null };
      if (kind === 'terminal') {
        if (folder !== null) pane.initialCwd = folder;
        if (presetId !== undefined) pane.presetId = presetId;
      }
      const tab: Tab = {
        id: crypto.randomUUID(),
        workspaceId,
        name: (kind === 'chat' ? 'Chat ' : 'Terminal ') + String(count + 1),
        order: count,
        layout: pane.id,
      };
      const change: Partial<TabsState> = {
        tabs: [...s.tabs, tab],
        panes: { ...s.panes, [pane.id]: pane },
        activeTabByWorkspace: { ...s.activeTabByWorkspace, [workspaceId]: tab.id },
      };
      if (workspaceId === s.currentWorkspaceId) {
        change.activeTabId = tab.id;
        change.focusedPaneId = pane.id;
      }
      set(change);
      return tab.id;
    },

    removeTab: (tabId) => {
      const s = get();
      const tab = s.tabs.find((t) => t.id === tabId);
      if (tab === undefined) return;
      const siblings = s.tabs.filter((t) => t.workspaceId === tab.workspaceId);
      const position = siblings.indexOf(tab);
      const tabs = s.tabs.filter((t) => t !== tab);
      const activeTabByWorkspace = { ...s.activeTabByWorkspace };
      if (activeTabByWorkspace[tab.workspaceId] === tabId) {
        const remaining = siblings.filter((t) => t !== tab);
        const next = remaining[Math.min(position, remaining.length - 1)];
        if (next !== undefined) activeTabByWorkspace[tab.workspaceId] = next.id;
        else delete activeTabByWorkspace[tab.workspaceId];
      }
      const change: Partial<TabsState> = { tabs, panes: dropPanes(s.panes, tab), activeTabByWorkspace };
      if (s.activeTabId === tabId) {
        const recorded = activeTabByWorkspace[s.currentWorkspaceId];
        const active = tabs.find((t) => t.id === recorded) ?? null;
        change.activeTabId = active?.id ?? null;
        change.focusedPaneId = firstPaneOf(active);
      }
      set(change);
    },

    setActiveTab: (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (tab !== undefined) set(activate(tab));
    },

    reorderTabs: (from, to) => {
      const tabs = [...get().tabs];
      if (from < 0 || from >= tabs.length || to < 0 || to >= tabs.length || from === to) return;
      const [moved] = tabs.splice(from, 1);
      if (moved === undefined) return;
      tabs.splice(to, 0, moved);
      set({ tabs: tabs.map((t, i) => (t.order === i ? t : { ...t, order: i })) });
    },

    setPaneSessionId: (paneId, id) => {
      const s = get();
      const pane = s.panes[paneId];
      if (pane === undefined) return;
      const next = pane.type === 'chat' ? { ...pane, chatSessionId: id } : { ...pane, sessionId: id };
      set({ panes: { ...s.panes, [paneId]: next } });
    },

    getActivePane: () => {
      const s = get();
      if (s.focusedPaneId !== null) {
        const focused = s.panes[s.focusedPaneId];
        if (focused !== undefined) return focused;
      }
      const first = firstPaneOf(s.tabs.find((t) => t.id === s.activeTabId));
      return first === null ? null : (s.panes[first] ?? null);
    },

    tabsForWorkspace: (workspaceId) => get().tabs.filter((t) => t.workspaceId === workspaceId),

    activeTabForWorkspace: (workspaceId) => {
      const s = get();
      const own = s.tabs.filter((t) => t.workspaceId === workspaceId);
      const recorded = s.activeTabByWorkspace[workspaceId];
      return own.find((t) => t.id === recorded) ?? own[0] ?? null;
    },

    setCurrentWorkspace: (workspaceId) => {
      const s = get();
      const active = s.activeTabForWorkspace(workspaceId);
      const activeTabByWorkspace = { ...s.activeTabByWorkspace };
      if (active !== null) activeTabByWorkspace[workspaceId] = active.id;
      else delete activeTabByWorkspace[workspaceId];
      set({
        currentWorkspaceId: workspaceId,
        activeTabId: active?.id ?? null,
        focusedPaneId: firstPaneOf(active),
        activeTabByWorkspace,
      });
    },

    splitPane: (tabId, paneId, direction, kind = 'terminal') => {
      const s = get();
      const tab = s.tabs.find((t) => t.id === tabId);
      if (tab === undefined || !isLayoutTab(tab)) return paneId;
      const current = leaves(tab.layout);
      if (current.length >= kMaxPanesPerTab || !current.includes(paneId)) return paneId;
      const pane: Pane = { id: crypto.randomUUID(), type: kind, sessionId: null };
      const cwd = s.panes[paneId]?.initialCwd;
      if (kind === 'terminal' && cwd !== undefined) pane.initialCwd = cwd;
      if (kind === 'editor') editorPanesLink.open(pane.id, editorPanesLink.activeFile());
      set({
        tabs: s.tabs.map((t) =>
          t === tab ? { ...t, layout: splitLeaf(t.layout, paneId, direction, pane.id) } : t,
        ),
        panes: { ...s.panes, [pane.id]: pane },
        focusedPaneId: pane.id,
      });
      editorPanesLink.focused(pane.id);
      trackUsage('pane_split', { direction });
      return pane.id;
    },

    closePane: (tabId, paneId) => {
      const s = get();
      const tab = s.tabs.find((t) => t.id === tabId);
      if (tab === undefined || !isLayoutTab(tab) || !leaves(tab.layout).includes(paneId)) return;
      const layout = removeLeaf(tab.layout, paneId);
      if (layout === null) {
        s.removeTab(tabId);
        return;
      }
      const panes = { ...s.panes };
      if (panes[paneId]?.type === 'editor') editorPanesLink.close(paneId);
      delete panes[paneId];
      const change: Partial<TabsState> = {
        tabs: s.tabs.map((t) => (t === tab ? { ...t, layout } : t)),
        panes,
      };
      if (s.focusedPaneId === paneId) change.focusedPaneId = successorLeaf(tab.layout, paneId);
      set(change);
    },

    removeTabsForWorkspace: (workspaceId) => {
      const s = get();
      const own = s.tabs.filter((t) => t.workspaceId === workspaceId);
      if (own.length === 0 && !(workspaceId in s.activeTabByWorkspace)) return;
      let panes = s.panes;
      for (const tab of own) panes = dropPanes(panes, tab);
      const tabs = s.tabs.filter((t) => t.workspaceId !== workspaceId);
      const activeTabByWorkspace = { ...s.activeTabByWorkspace };
      delete activeTabByWorkspace[workspaceId];
      const change: Partial<TabsState> = { tabs, panes, activeTabByWorkspace };
      if (own.some((t) => t.id === s.activeTabId)) {
        const recorded = activeTabByWorkspace[s.currentWorkspaceId];
        const active = tabs.find((t) => t.id === recorded) ?? null;
        change.activeTabId = active?.id ?? null;
        change.focusedPaneId = firstPaneOf(active);
      }
      set(change);
    },

    updateLayout: (tabId, layout) => {
      if (layout === null) return;
      set({ tabs: get().tabs.map((t) => (t.id === tabId ? { ...t, layout } : t)) });
    },

    setFocusedPane: (paneId) => {
      set({ focusedPaneId: paneId });
      editorPanesLink.focused(paneId);
    },

    equalizePanes: (tabId) => {
      set({ tabs: get().tabs.map((t) => (t.id === tabId ? { ...t, layout: equalize(t.layout) } : t)) });
    },

    getPaneCount: (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      return tab === undefined ? 0 : leaves(tab.layout).length;
    },

    openDiffTab: (repoPath, filePath, staged, base) => {
      const chosen: DiffBase = base ?? (staged ? 'Staged' : 'Unstaged');
      const workspaceId = get().currentWorkspaceId;
      const id = diffTabId(workspaceId, filePath, chosen);
      const segment = lastPathSegment(filePath);
      openSingleView(
        id,
        () => ({
          id,
          workspaceId,
          name: segment + ' (' + baseLabel(chosen) + ')',
          order: get().tabs.length,
          layout: filePath,
          diffInfo: { repoPath, filePath, staged, base: chosen },
        }),
        () => trackUsage('diff_viewed'),
      );
    },

    openMarkdownTab: (workspaceId, filePath) => {
      const id = markdownTabId(workspaceId, filePath);
      const segment = lastPathSegment(filePath);
      openSingleView(id, () => ({
        id,
        workspaceId,
        name: segment === '' ? 'Markdown' : segment,
        order: get().tabs.length,
        layout: filePath,
        markdownInfo: { filePath },
      }));
    },

    openEditorTab: (workspaceId) => {
      const id = editorTabId(workspaceId);
      openSingleView(id, () => ({
        id,
        workspaceId,
        name: 'Editor',
        order: get().tabs.length,
        layout: id,
        editorInfo: { kind: 'editor' },
      }));
    },

    getAllTabsForSave: () => {
      const s = get();
      return s.tabs.filter(isSavedTab).map((tab) => ({
        tab_id: tab.id,
        workspace_id: tab.workspaceId,
        name: tab.name,
        tab_order: tab.order,
        layout_json: JSON.stringify(tab.layout),
        is_active: s.activeTabByWorkspace[tab.workspaceId] === tab.id,
        panes_json: JSON.stringify(
          (isLayoutTab(tab) ? leaves(tab.layout) : []).map((id) => {
            const pane = s.panes[id];
            const type = pane?.type ?? 'terminal';
            const entry: Record<string, unknown> = {
              id,
              // The folder the shell is in now (after a `cd`), else where it started.
              cwd:
                (pane?.sessionId ? TerminalRegistry.getCwd(pane.sessionId) : null) ??
                pane?.initialCwd ??
                null,
              type,
              chatSessionId: pane?.chatSessionId ?? null,
            };
            if (type === 'editor') entry.editorActivePath = editorPanesLink.pathOf(id);
            return entry;
          }),
        ),
      }));
    },

    restoreFromSaved: (restored) => {
      const s = get();
      // Panes of the tabs being replaced leave the editor panes too.
      for (const pane of Object.values(s.panes)) if (pane.type === 'editor') editorPanesLink.close(pane.id);
      const tabs: Tab[] = [];
      const panes: Record<string, Pane> = {};
      for (const saved of restored) {
        if (saved.tab_id === editorTabId(saved.workspace_id)) {
          tabs.push({
            id: saved.tab_id,
            workspaceId: saved.workspace_id,
            name: saved.name,
            order: saved.tab_order,
            layout: saved.tab_id,
            editorInfo: { kind: 'editor' },
          });
          continue;
        }
        const parsed = parseJson(saved.layout_json);
        const layout: LayoutNode =
          parsed.ok && isLayoutNode(parsed.value)
            ? parsed.value
            : (saved.panes[0]?.pane_id ?? crypto.randomUUID());
        tabs.push({
          id: saved.tab_id,
          workspaceId: saved.workspace_id,
          name: saved.name,
          order: saved.tab_order,
          layout,
        });
        const created = new Set<string>();
        for (const p of saved.panes) {
          const pane: Pane = { id: p.pane_id, type: 'terminal', sessionId: null };
          if (p.cwd !== null) pane.initialCwd = p.cwd;
          panes[p.pane_id] = pane;
          created.add(p.pane_id);
        }
        const entries = parseJson(saved.panes_json ?? '[]');
        const list = entries.ok && Array.isArray(entries.value) ? (entries.value as unknown[]) : [];
        for (const raw of list) {
          if (typeof raw !== 'object' || raw === null) continue;
          const entry = raw as Record<string, unknown>;
          if (typeof entry.id !== 'string' || !created.has(entry.id)) continue;
          const pane = panes[entry.id] as Pane;
          if (entry.type === 'chat') {
            pane.type = 'chat';
            if (typeof entry.chatSessionId === 'string') pane.chatSessionId = entry.chatSessionId;
          } else if (entry.type === 'editor') {
            pane.type = 'editor';
            editorPanesLink.open(
              entry.id,
              typeof entry.editorActivePath === 'string' ? entry.editorActivePath : null,
            );
          }
        }
      }
      const activeTabByWorkspace: Record<string, string> = {};
      for (const saved of restored)
        if (saved.is_active) activeTabByWorkspace[saved.workspace_id] = saved.tab_id;
      for (const tab of tabs) activeTabByWorkspace[tab.workspaceId] ??= tab.id;
      const active = tabs.find((t) => t.id === activeTabByWorkspace[s.currentWorkspaceId]) ?? null;
      set({
        tabs,
        panes,
        activeTabByWorkspace,
        activeTabId: active?.id ?? null,
        focusedPaneId: firstPaneOf(active),
      });
    },
  };
});
