// The editor's commands, run by the palette and the key bindings. Closing
// buffers with unsaved edits goes through the unsaved-changes dialog.
import { invoke } from '../bridge';
import { notify, failureText } from '../notifications/notify';
import { needsHtmlSaveConfirm, useHtmlSaveConfirmStore } from '../html-review/html-save-confirm-store';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { useTabsStore } from '../tabs/tabs-store';
import { useEditorBuffersStore } from './editor-buffers-store';
import { editorViewRegistry } from './editor-view-registry';
import { pendingEdits } from './pending-edits';

/**
 * Saves the buffer of `path`; every save of the interface comes through here.
 * An HTML file carrying review comments is saved only once the user agreed.
 */
export async function saveWithConfirm(path: string): Promise<void> {
  pendingEdits.flush(path);
  const buffer = useEditorBuffersStore.getState().getBuffer(path);
  if (buffer === undefined) return;
  if (needsHtmlSaveConfirm(path, buffer.content) && !(await useHtmlSaveConfirmStore.getState().request(path)))
    return;
  await useEditorBuffersStore.getState().saveBuffer(path);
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

export const editorCommands = {
  save(): Promise<void> {
    const path = useEditorBuffersStore.getState().activePath;
    return path === null ? Promise.resolve() : saveAndReport(path);
  },

  async openFile(): Promise<void> {
    let picked: unknown;
    try {
      picked = await invoke('plugin:dialog|open', { options: { multiple: false, directory: false } });
    } catch (e) {
      console.error('[editor] open dialog failed', e);
      return;
    }
    const path = Array.isArray(picked) ? (picked[0] as unknown) : picked;
    if (typeof path === 'string' && path !== '') useEditorBuffersStore.getState().openBuffer(path, '');
  },

  closeActive(): void {
    const path = useEditorBuffersStore.getState().activePath;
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
