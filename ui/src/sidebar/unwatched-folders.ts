// Folders the system's watch limit left without a file watch. The user is
// told once per watched folder; while any folder is left out, the user's own
// actions (coming back to the window, a command ending in a pane) raise the
// "fs:changed" its watch cannot send, so the file tree, the git views and
// the open files are read again.
import { useEffect } from 'react';
import { emitLocally, useBroadcast } from '../app/use-broadcast';
import { lastPathSegment } from '../app/path-name';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { notify } from '../notifications/notify';
import { commandFinishedListeners } from '../terminal/terminal-hooks';
import { useSidebarStore } from './sidebar-store';
import { useWorkspaceStore } from './workspace-store';

/** Actions closer together than this read the folders once. */
export const kUnwatchedRefreshGapMs = 1000;

// Watched folders with folders below them left out, and those already told.
const unwatched = new Set<string>();
const told = new Set<string>();
let lastRefresh = Number.NEGATIVE_INFINITY;

/** The project a watched folder belongs to (its own folder or a workspace's worktree), else the folder's name. */
function projectName(root: string): string {
  const { projects } = useSidebarStore.getState();
  const own = projects.find((p) => p.mainRepoPath === root);
  if (own !== undefined) return own.name;
  const { workspacesByProject } = useWorkspaceStore.getState();
  for (const [projectId, workspaces] of Object.entries(workspacesByProject)) {
    if (!workspaces.some((w) => w.worktreeId === root)) continue;
    const project = projects.find((p) => p.id === projectId);
    if (project !== undefined) return project.name;
  }
  return lastPathSegment(root) || root;
}

/** Handles one "fs:watch-error" payload: only folders left out by the limit concern the user. */
export function handleWatchError(payload: unknown): void {
  if (typeof payload !== 'object' || payload === null) return;
  const { path, error, unwatched: leftOut } = payload as Record<string, unknown>;
  if (typeof path !== 'string' || typeof error !== 'string' || leftOut !== true) return;
  unwatched.add(path);
  if (told.has(path)) return;
  told.add(path);
  notify('warning', `Some folders of ${projectName(path)} are not watched: ${error}`);
}

/** The watch of `root` ended: a new one reports again whatever it leaves out. */
export function forgetUnwatched(root: string): void {
  unwatched.delete(root);
}

/** Raises "fs:changed" for the folders left out and the open files in them; at most once per gap. */
export function refreshUnwatched(now = Date.now()): void {
  if (unwatched.size === 0 || now - lastRefresh < kUnwatchedRefreshGapMs) return;
  lastRefresh = now;
  const roots = [...unwatched];
  const inside = (path: string) => roots.some((r) => path.startsWith(r.endsWith('/') ? r : r + '/'));
  const files = useEditorBuffersStore
    .getState()
    .buffers.map((b) => b.path)
    .filter(inside);
  emitLocally('fs:changed', [...roots, ...files]);
}

/** For tests: forgets every folder and what was told. */
export function resetUnwatchedFolders(): void {
  unwatched.clear();
  told.clear();
  lastRefresh = Number.NEGATIVE_INFINITY;
}

export function useUnwatchedFolders(): void {
  useBroadcast<unknown>('fs:watch-error', handleWatchError, (e) =>
    console.warn('[sidebar] fs:watch-error listener failed:', e),
  );
  useEffect(() => {
    const acted = () => refreshUnwatched();
    window.addEventListener('focus', acted);
    commandFinishedListeners.add(acted);
    return () => {
      window.removeEventListener('focus', acted);
      commandFinishedListeners.delete(acted);
    };
  }, []);
}
