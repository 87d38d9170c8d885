// The one place that decides how a file chosen in the tree or in the search
// results opens: in a code editor, or a markdown file in a markdown tab.
import { invoke } from '../bridge';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { notify } from '../notifications/notify';
import { editorPanesLink } from '../tabs/editor-panes-link';
import { leaves } from '../tabs/layout';
import { isLayoutTab, useTabsStore } from '../tabs/tabs-store';
import { currentWorkspaceId } from '../tabs/workspace-link';

/** A markdown file: its last piece after every slash, backslash and dot is "md" or "markdown". */
export function isMarkdownPath(path: string): boolean {
  const last = (path.split(/[/\\.]/).at(-1) ?? '').toLowerCase();
  return last === 'md' || last === 'markdown';
}

export const fileOpenActions = {
  openInEditor(path: string): void {
    // The editor view reads the file's text when it shows the buffer.
    useEditorBuffersStore.getState().openBuffer(path, '');
    const tabs = useTabsStore.getState();
    const isEditor = (paneId: string | null) => paneId !== null && tabs.panes[paneId]?.type === 'editor';
    // The focused editor pane shows it.
    if (isEditor(tabs.focusedPaneId)) {
      editorPanesLink.open(tabs.focusedPaneId!, path);
      return;
    }
    // Else the first editor pane of the active split tab.
    const active = tabs.tabs.find((t) => t.id === tabs.activeTabId);
    if (active !== undefined && isLayoutTab(active)) {
      const pane = leaves(active.layout).find(isEditor);
      if (pane !== undefined) {
        editorPanesLink.open(pane, path);
        return;
      }
    }
    // Else the workspace's editor tab, which shows the active buffer.
    tabs.openEditorTab(currentWorkspaceId());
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
