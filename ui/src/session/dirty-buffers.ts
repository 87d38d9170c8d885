// The editor buffers as the tabs and the quit road see them.
import { commandBindings } from '../bridge';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';

/** The paths of every dirty editor buffer, of all workspaces. */
export function listDirtyBufferPaths(): string[] {
  return useEditorBuffersStore
    .getState()
    .buffers.filter((b) => b.dirty)
    .map((b) => b.path);
}

/** Closes the buffers of `paths` without saving them. */
export function closeBuffers(paths: string[]): void {
  const closing = new Set(paths);
  useEditorBuffersStore.setState((s) => {
    const buffers = s.buffers.filter((b) => !closing.has(b.path));
    const activePath =
      s.activePath !== null && closing.has(s.activePath) ? (buffers[0]?.path ?? null) : s.activePath;
    return { buffers, activePath };
  });
}

/** Writes the buffer of `path` to its file; rejects with the failure's message. */
export async function saveBuffer(path: string): Promise<void> {
  const buffer = useEditorBuffersStore.getState().buffers.find((b) => b.path === path);
  if (buffer === undefined || !buffer.dirty) return;
  const result = await commandBindings.writeFile(path, buffer.content);
  if (result.status === 'error') throw new Error(result.error);
  useEditorBuffersStore.setState((s) => ({
    buffers: s.buffers.map((b) =>
      b.path === path && b.content === buffer.content
        ? { ...b, dirty: false, originalContent: b.content }
        : b,
    ),
  }));
}
