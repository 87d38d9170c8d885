// The table of user-visible actions: the palette's rows, the default key
// bindings and the rows of the key-bindings settings. What an action needs
// from a surface that owns it (the git panel, the editor) reaches it through
// the context, whose optional parts those surfaces register
// (palette-handlers.ts); an action whose part is missing does nothing.

export type PaletteGroup = 'Terminal' | 'Panes' | 'View' | 'Git' | 'Editor';
export type SidebarSectionName = 'projects' | 'git' | 'filetree';

/** What an action may use; built from the stores at the moment it runs. */
export interface PaletteActionContext {
  activeTabId: string | null;
  focusedPaneId: string | null;
  currentWorkspaceId: string;
  addTab?: (workspaceId: string) => void;
  splitPane?: (tabId: string, paneId: string, direction: 'row' | 'column') => void;
  closePane?: (tabId: string, paneId: string) => void;
  equalizePanes?: (tabId: string) => void;
  killSession: (paneId: string) => void;
  /** Opens inline Ask AI for the focused pane's session. */
  askAi?: () => void;
  openSearch?: () => void;
  openCommandHistory: () => void;
  toggleResourceMonitor?: () => void;
  focusNextPane: () => void;
  focusPrevPane: () => void;
  gitCommit?: () => void;
  gitPush?: () => void;
  gitPull?: () => void;
  gitFetch?: () => void;
  gitStageAll?: () => void;
  gitUnstageAll?: () => void;
  gitCreateBranch?: () => void;
  gitSwitchBranch?: () => void;
  gitRenameBranch?: () => void;
  gitDiscardAll?: () => void;
  /** Reads the selected repository's status again after an action changed it. */
  gitRefreshStatus?: () => void;
  setSidebarSide: (side: 'left' | 'right') => void;
  toggleSidebarSide: () => void;
  setSidebarSectionCollapsed: (section: SidebarSectionName, collapsed: boolean) => void;
  setAllSidebarSectionsCollapsed: (collapsed: boolean) => void;
  editorSave?: () => void;
  editorOpenFile?: () => void;
  editorCloseActive?: () => void;
  editorCloseAll?: () => void;
  editorFind?: () => void;
  editorGoToLine?: () => void;
}

export interface PaletteAction {
  id: string;
  label: string;
  shortcut?: string;
  /** A second default, for a terminal: `shortcut` is a control key the shell owns there. */
  terminalShortcut?: string;
  group: PaletteGroup;
  destructive?: boolean;
  execute(ctx: PaletteActionContext): void;
}

const withPane = (ctx: PaletteActionContext, run: (tabId: string, paneId: string) => void) => {
  if (ctx.activeTabId !== null && ctx.focusedPaneId !== null) run(ctx.activeTabId, ctx.focusedPaneId);
};

export const paletteActions: PaletteAction[] = [
  {
    id: 'new-tab',
    label: 'New Terminal Tab',
    shortcut: 'Ctrl+T',
    terminalShortcut: 'Ctrl+Shift+T',
    group: 'Terminal',
    execute: (c) => c.addTab?.(c.currentWorkspaceId),
  },
  {
    id: 'split-right',
    label: 'Split Right',
    shortcut: 'Ctrl+Shift+D',
    group: 'Panes',
    execute: (c) => withPane(c, (t, p) => c.splitPane?.(t, p, 'row')),
  },
  {
    id: 'split-down',
    label: 'Split Down',
    shortcut: 'Ctrl+Shift+E',
    group: 'Panes',
    execute: (c) => withPane(c, (t, p) => c.splitPane?.(t, p, 'column')),
  },
  {
    id: 'close-pane',
    label: 'Close Pane',
    shortcut: 'Ctrl+W',
    terminalShortcut: 'Ctrl+Shift+W',
    group: 'Panes',
    execute: (c) => withPane(c, (t, p) => c.closePane?.(t, p)),
  },
  {
    id: 'kill-terminal',
    label: 'Kill Terminal',
    group: 'Terminal',
    destructive: true,
    execute: (c) =>
      withPane(c, (t, p) => {
        c.killSession(p);
        c.closePane?.(t, p);
      }),
  },
  {
    id: 'search-terminal',
    label: 'Find in Terminal',
    shortcut: 'Ctrl+F',
    group: 'Terminal',
    execute: (c) => c.openSearch?.(),
  },
  {
    id: 'terminal.askAi',
    label: 'Ask AI (inline)',
    shortcut: 'Alt+I',
    group: 'Terminal',
    execute: (c) => c.askAi?.(),
  },
  {
    id: 'open-command-history',
    label: 'Open Command History…',
    shortcut: '↑ / Ctrl+R',
    group: 'Terminal',
    execute: (c) => c.openCommandHistory(),
  },
  {
    id: 'equalize-panes',
    label: 'Equalize Panes',
    group: 'Panes',
    execute: (c) => {
      if (c.activeTabId !== null) c.equalizePanes?.(c.activeTabId);
    },
  },
  {
    id: 'toggle-resource-monitor',
    label: 'Toggle Resource Monitor',
    group: 'View',
    execute: (c) => c.toggleResourceMonitor?.(),
  },
  {
    id: 'focus-next-pane',
    label: 'Focus Next Pane',
    shortcut: 'Ctrl+Alt+ArrowRight',
    group: 'Panes',
    execute: (c) => c.focusNextPane(),
  },
  {
    id: 'focus-prev-pane',
    label: 'Focus Previous Pane',
    shortcut: 'Ctrl+Alt+ArrowLeft',
    group: 'Panes',
    execute: (c) => c.focusPrevPane(),
  },
  {
    id: 'git.commit',
    label: 'Git: Commit',
    shortcut: 'Ctrl+Shift+G',
    group: 'Git',
    execute: (c) => c.gitCommit?.(),
  },
  { id: 'git.push', label: 'Git: Push', group: 'Git', execute: (c) => c.gitPush?.() },
  { id: 'git.pull', label: 'Git: Pull', group: 'Git', execute: (c) => c.gitPull?.() },
  { id: 'git.fetch', label: 'Git: Fetch', group: 'Git', execute: (c) => c.gitFetch?.() },
  { id: 'git.stageAll', label: 'Git: Stage All', group: 'Git', execute: (c) => c.gitStageAll?.() },
  { id: 'git.unstageAll', label: 'Git: Unstage All', group: 'Git', execute: (c) => c.gitUnstageAll?.() },
  {
    id: 'git.createBranch',
    label: 'Git: Create Branch',
    group: 'Git',
    execute: (c) => c.gitCreateBranch?.(),
  },
  {
    id: 'git.switchBranch',
    label: 'Git: Switch Branch',
    group: 'Git',
    execute: (c) => c.gitSwitchBranch?.(),
  },
  {
    id: 'git.renameBranch',
    label: 'Git: Rename Branch',
    group: 'Git',
    execute: (c) => c.gitRenameBranch?.(),
  },
  {
    id: 'git.discardAll',
    label: 'Git: Discard All Changes',
    group: 'Git',
    destructive: true,
    execute: (c) => c.gitDiscardAll?.(),
  },
  {
    id: 'sidebar.move-left',
    label: 'Move sidebar to left',
    group: 'View',
    execute: (c) => c.setSidebarSide('left'),
  },
  {
    id: 'sidebar.move-right',
    label: 'Move sidebar to right',
    group: 'View',
    execute: (c) => c.setSidebarSide('right'),
  },
  {
    id: 'sidebar.toggle-side',
    label: 'Toggle sidebar position',
    group: 'View',
    execute: (c) => c.toggleSidebarSide(),
  },
  {
    id: 'sidebar.collapse-all-sections',
    label: 'Collapse all sidebar sections',
    group: 'View',
    execute: (c) => c.setAllSidebarSectionsCollapsed(true),
  },
  {
    id: 'sidebar.expand-all-sections',
    label: 'Expand all sidebar sections',
    group: 'View',
    execute: (c) => c.setAllSidebarSectionsCollapsed(false),
  },
  {
    id: 'editor.save',
    label: 'Editor: Save',
    shortcut: 'Ctrl+S',
    group: 'Editor',
    execute: (c) => c.editorSave?.(),
  },
  {
    id: 'editor.openFile',
    label: 'Editor: Open File…',
    shortcut: 'Ctrl+O',
    group: 'Editor',
    execute: (c) => c.editorOpenFile?.(),
  },
  {
    id: 'editor.closeActive',
    label: 'Editor: Close Active',
    group: 'Editor',
    execute: (c) => c.editorCloseActive?.(),
  },
  {
    id: 'editor.closeAll',
    label: 'Editor: Close All',
    group: 'Editor',
    execute: (c) => c.editorCloseAll?.(),
  },
  { id: 'editor.find', label: 'Editor: Find in File', group: 'Editor', execute: (c) => c.editorFind?.() },
  {
    id: 'editor.goToLine',
    label: 'Editor: Go to Line…',
    group: 'Editor',
    execute: (c) => c.editorGoToLine?.(),
  },
];

export function findPaletteAction(id: string): PaletteAction | undefined {
  return paletteActions.find((a) => a.id === id);
}
