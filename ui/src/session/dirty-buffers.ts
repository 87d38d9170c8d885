// The editor buffers as the tabs and the quit road see them.
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { pendingEdits } from '../editor/pending-edits';
import { saveAsking } from '../editor/disk-conflict-store';

/** The user chose to keep editing a file that changed on disk: not saved, nothing to report. */
export class SaveCancelled extends Error {}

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

/**
 * Writes the buffer of `path` to its file, asking first when the file
 * changed on disk; rejects with the failure's message, or SaveCancelled.
 */
export async function saveBuffer(path: string): Promise<void> {
  if (!(await saveAsking(path))) throw new SaveCancelled('Save cancelled');
}
