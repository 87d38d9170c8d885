// The one place that decides how a file chosen in the tree or in the search
// results opens: in a code editor, or a markdown file in a markdown tab.
import { invoke } from '../bridge';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useEditorPanesStore } from '../editor/editor-panes-store';
import { editorViewRegistry } from '../editor/editor-view-registry';
import { notify } from '../notifications/notify';
import { leaves } from '../tabs/layout';
import { isLayoutTab, useTabsStore } from '../tabs/tabs-store';
import { currentWorkspaceId } from '../tabs/workspace-link';

/** A markdown file: its last piece after every slash, backslash and dot is "md" or "markdown". */
export function isMarkdownPath(path: string): boolean {
  const last = (path.split(/[/\\.]/).at(-1) ?? '').toLowerCase();
  return last === 'md' || last === 'markdown';
}

export const fileOpenActions = {
  /** The editor then has the keyboard, unless `keepKeyboard` (the tree's own selection moving). */
  openInEditor(path: string, keepKeyboard = false): void {
    editorViewRegistry.focusWhenShown(keepKeyboard ? null : path);
    // The editor view reads the file's text when it shows the buffer.
    useEditorBuffersStore.getState().openBuffer(path, '');
    const tabs = useTabsStore.getState();
    const panes = useEditorPanesStore.getState();
    const workspace = currentWorkspaceId();
    const isEditor = (paneId: string | null): paneId is string =>
      paneId !== null && tabs.panes[paneId]?.type === 'editor';
    // The focused editor pane shows it.
    if (isEditor(tabs.focusedPaneId)) {
      panes.setActivePath(tabs.focusedPaneId, path);
      return;
    }
    // Else the editor pane focused last, while its split tab belongs to this workspace.
    const last = panes.lastFocusedEditorPaneId;
    if (isEditor(last)) {
      const tab = tabs.tabs.find(
        (t) => isLayoutTab(t) && t.workspaceId === workspace && leaves(t.layout).includes(last),
      );
      if (tab !== undefined) {
        if (tabs.activeTabId !== tab.id) tabs.setActiveTab(tab.id);
        panes.setActivePath(last, path);
        return;
      }
    }
    // Else the first editor pane of the active split tab.
    const active = tabs.tabs.find((t) => t.id === tabs.activeTabId);
    if (active !== undefined && isLayoutTab(active)) {
      const pane = leaves(active.layout).find(isEditor);
      if (pane !== undefined) {
        panes.setActivePath(pane, path);
        return;
      }
    }
    // Else the workspace's editor tab, which shows the active buffer.
    tabs.openEditorTab(workspace);
  },

  openDefault(path: string): void {
    if (isMarkdownPath(path)) useTabsStore.getState().openMarkdownTab(currentWorkspaceId(), path);
    else fileOpenActions.openInEditor(path);
  },

  revealInFileManager(path: string): void {
    invoke('plugin:opener|reveal_item_in_dir', { path }).catch((e: unknown) =>
      notify('error', 'Could not show the file', String(e)),
    );
  },

  copyPath(path: string): void {
    navigator.clipboard
      .writeText(path)
      .catch((e: unknown) => notify('error', 'Could not copy the path', String(e)));
  },
};
