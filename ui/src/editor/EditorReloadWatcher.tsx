// Reloads open buffers whose files changed on disk. A clean buffer takes the
// new text at once; a dirty one keeps its edits and the user is asked. The
// interface's own saves are told apart by their text: a file whose disk text
// is what the buffer last read or wrote has not changed for it.
import { useEffect } from 'react';
import { commandBindings } from '../bridge';
import { withToast } from '../notifications/toasts';
import { latestRequest } from '../app/latest-request';
import { useBroadcast } from '../app/use-broadcast';
import { useEditorBuffersStore } from './editor-buffers-store';
import { pendingEdits } from './pending-edits';

export const kChangedOnDiskDescription =
  'Your unsaved edits are kept. Dismiss to keep editing; Reload to discard your edits and re-read from disk.';

/** Backslashes become slashes and a leading //?/ goes; the case stays, as Linux file names keep it. */
export function normalizeWatchedPath(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  return slashed.startsWith('//?/') ? slashed.slice(4) : slashed;
}

// Changes to one file in quick succession overlap their reads: only the
// newest read of each path may reach its buffer.
const reads = latestRequest<string>();

// Paths whose "changed on disk" toast is up. The toast goes once its buffer
// has no unsaved edits left (saved, reloaded or closed): it would otherwise
// offer a Reload that no longer means anything.
const shownToasts = new Set<string>();

const changedToastId = (path: string) => 'changed-on-disk:' + path;

function dismissSettledToasts(): void {
  if (shownToasts.size === 0) return;
  const store = useEditorBuffersStore.getState();
  for (const path of [...shownToasts]) {
    if (store.getBuffer(path)?.dirty === true) continue;
    shownToasts.delete(path);
    withToast((toast) => toast.dismiss(changedToastId(path)));
  }
}

async function onChanged(path: string): Promise<void> {
  const store = useEditorBuffersStore.getState();
  if (store.getBuffer(path) === undefined) return;
  const isLatest = reads.begin(path);
  let disk: string;
  try {
    const answer = await commandBindings.readFile(path);
    if (!isLatest()) return;
    if (answer.status !== 'ok') {
      console.error('[editor] externalReload readFile failed', path, answer.error);
      return;
    }
    disk = answer.data;
  } catch (e) {
    console.error('[editor] externalReload readFile failed', path, e);
    return;
  }
  // Typing still waiting to be copied decides whether the buffer is dirty.
  pendingEdits.flush(path);
  const buffer = useEditorBuffersStore.getState().getBuffer(path);
  if (buffer === undefined || disk === buffer.originalContent || disk === buffer.content) return;
  if (!buffer.dirty) {
    useEditorBuffersStore.getState().replaceCleanContent(path, disk);
    return;
  }
  const name = buffer.name;
  shownToasts.add(path);
  withToast((toast) =>
    toast(name + ' changed on disk', {
      id: changedToastId(path),
      description: kChangedOnDiskDescription,
      duration: Infinity,
      action: {
        label: 'Reload',
        onClick: () => void useEditorBuffersStore.getState().discardAndReload(path),
      },
    }),
  );
}

/** Handles one "fs:changed" payload; anything but a list is ignored. */
export function handleFilesChanged(payload: unknown): void {
  if (!Array.isArray(payload)) return;
  const byPath = new Map<string, string>();
  for (const b of useEditorBuffersStore.getState().buffers) byPath.set(normalizeWatchedPath(b.path), b.path);
  const seen = new Set<string>();
  for (const changed of payload) {
    if (typeof changed !== 'string') continue;
    const path = byPath.get(normalizeWatchedPath(changed));
    if (path === undefined || seen.has(path)) continue;
    seen.add(path);
    void onChanged(path);
  }
}

export function EditorReloadWatcher() {
  useBroadcast<unknown>('fs:changed', handleFilesChanged, (e) =>
    console.error('[editor] fs:changed listen failed', e),
  );
  useEffect(() => useEditorBuffersStore.subscribe(dismissSettledToasts), []);
  return null;
}
