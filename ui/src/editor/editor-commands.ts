// The editor's commands, run by the palette and the key bindings. Closing
// buffers with unsaved edits goes through the unsaved-changes dialog.
import { invoke } from '../bridge';
import { notify, failureText } from '../notifications/notify';
import { needsHtmlSaveConfirm, useHtmlSaveConfirmStore } from '../html-review/html-save-confirm-store';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { leaves } from '../tabs/layout';
import { isLayoutTab, useTabsStore } from '../tabs/tabs-store';
import { useEditorBuffersStore } from './editor-buffers-store';
import { useEditorPanesStore } from './editor-panes-store';
import { editorViewRegistry } from './editor-view-registry';
import { pendingEdits } from './pending-edits';
import { saveAsking } from './disk-conflict-store';

/**
 * Saves the buffer of `path`; every save of the interface comes through here.
 * An HTML file carrying review comments is saved only once the user agreed,
 * and a file changed on disk since it was read only once the user chose.
 */
export async function saveWithConfirm(path: string): Promise<void> {
  pendingEdits.flush(path);
  const buffer = useEditorBuffersStore.getState().getBuffer(path);
  if (buffer === undefined) return;
  if (needsHtmlSaveConfirm(path, buffer.content) && !(await useHtmlSaveConfirmStore.getState().request(path)))
    return;
  await saveAsking(path);
}

/** Saves and tells the user when the write failed. */
export async function saveAndReport(path: string): Promise<void> {
  try {
    await saveWithConfirm(path);
  } catch (e) {
    const name = useEditorBuffersStore.getState().getBuffer(path)?.name ?? path;
    console.error('[editor] Save failed:', e);
    notify('error', 'Failed to save ' + name, failureText(e));
  }
}

/** Closes the buffers of `paths`: clean ones at once, dirty ones after the user decided. */
export function closeBuffersAsking(paths: string[]): void {
  const store = useEditorBuffersStore.getState();
  const dirty: string[] = [];
  for (const path of paths) {
    const buffer = store.getBuffer(path);
    if (buffer === undefined) continue;
    if (buffer.dirty) dirty.push(path);
    else store.closeBuffer(path);
  }
  if (dirty.length > 0) useCloseConfirmStore.getState().requestMany(dirty);
}

const focusedView = () => editorViewRegistry.getFocused(useTabsStore.getState().focusedPaneId);

/**
 * The file a save or a close means: in a split tab, the one the focused
 * editor pane shows (else the editor pane focused last in that tab);
 * otherwise the active buffer, which the workspace's editor tab shows. The
 * active buffer is only the file opened last, which in a split may be
 * another pane's.
 */
function focusedFilePath(): string | null {
  const tabs = useTabsStore.getState();
  const active = tabs.tabs.find((t) => t.id === tabs.activeTabId);
  if (active !== undefined && isLayoutTab(active)) {
    const panes = useEditorPanesStore.getState();
    const inTab = leaves(active.layout);
    for (const id of [tabs.focusedPaneId, panes.lastFocusedEditorPaneId])
      if (id !== null && inTab.includes(id) && tabs.panes[id]?.type === 'editor')
        return panes.getActivePath(id);
  }
  return useEditorBuffersStore.getState().activePath;
}

export const editorCommands = {
  save(): Promise<void> {
    const path = focusedFilePath();
    return path === null ? Promise.resolve() : saveAndReport(path);
  },

  async openFile(): Promise<void> {
    let picked: unknown;
    try {
      picked = await invoke('plugin:dialog|open', { options: { multiple: false, directory: false } });
    } catch (e) {
      notify('error', "Couldn't show the open dialog", failureText(e));
      return;
    }
    const path = Array.isArray(picked) ? (picked[0] as unknown) : picked;
    if (typeof path === 'string' && path !== '') useEditorBuffersStore.getState().openBuffer(path, '');
  },

  closeActive(): void {
    const path = focusedFilePath();
    if (path !== null) closeBuffersAsking([path]);
  },

  closeAll(): void {
    closeBuffersAsking(useEditorBuffersStore.getState().buffers.map((b) => b.path));
  },

  goToLine(line: number): void {
    const view = focusedView();
    if (view === undefined) return;
    const doc = view.state.doc;
    const target = doc.line(Math.max(1, Math.min(Math.floor(line), doc.lines)));
    view.dispatch({ selection: { anchor: target.from }, scrollIntoView: true });
    view.focus();
  },

  async find(): Promise<void> {
    const view = focusedView();
    if (view === undefined) return;
    const { openSearchPanel } = await import('@codemirror/search');
    openSearchPanel(view);
  },
};
