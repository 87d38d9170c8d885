// The editor buffers as the tabs and the quit road see them.
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { pendingEdits } from '../editor/pending-edits';

/** The paths of every dirty editor buffer, of all workspaces. */
export function listDirtyBufferPaths(): string[] {
  pendingEdits.flush();
  return useEditorBuffersStore
    .getState()
    .buffers.filter((b) => b.dirty)
    .map((b) => b.path);
}

/** Closes the buffers of `paths` without saving them. */
export function closeBuffers(paths: string[]): void {
  const store = useEditorBuffersStore.getState();
  for (const path of paths) store.closeBuffer(path);
}

/** Writes the buffer of `path` to its file; rejects with the failure's message. */
export function saveBuffer(path: string): Promise<void> {
  return useEditorBuffersStore.getState().saveBuffer(path);
}
