// Keeps the git store on the selected project's folder whether or not the
// sidebar or its git section is shown: the status bar's branch and the
// palette's git operations act on the store. While hidden it costs no more
// than a status read after file changes and after a pane's command ends
// (the shell integration's cue that a typed `git commit` may have changed
// the repository); nothing is polled.
import { useEffect, useRef } from 'react';
import { useBroadcast } from '../app/use-broadcast';
import { useSidebarStore } from '../sidebar/sidebar-store';
import { useWorkspaceStore } from '../sidebar/workspace-store';
import { commandFinishedListeners } from '../terminal/terminal-hooks';
import { useGitStore } from './git-store';

/** File-change events and command ends closer together than this give one status refresh. */
export const kStatusDebounceMs = 300;

/** The folder the git store shows: the active workspace's worktree, else the project's repository. */
export function useChosenRepoPath(): string | null {
  const project = useSidebarStore((s) => s.projects.find((p) => p.id === s.selectedProjectId) ?? null);
  const worktree = useWorkspaceStore((s) => {
    if (project === null) return null;
    const active = s.activeWorkspaceId[project.id];
    return s.workspacesByProject[project.id]?.find((w) => w.id === active)?.worktreeId ?? null;
  });
  if (project === null) return null;
  return worktree !== null && worktree !== '' ? worktree : project.mainRepoPath;
}

export function useGitFollow(): void {
  const chosen = useChosenRepoPath();
  // Only a real change of folder re-reads the repository: the project list is
  // rewritten on every file change, but the path it yields stays the same.
  useEffect(() => {
    useGitStore.getState().setRepoPath(chosen);
  }, [chosen]);

  const schedule = useRef<() => void>(() => {});
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const refreshSoon = () => {
      clearTimeout(timer);
      timer = setTimeout(() => void useGitStore.getState().refreshStatusAfterChange(), kStatusDebounceMs);
    };
    schedule.current = refreshSoon;
    commandFinishedListeners.add(refreshSoon);
    return () => {
      clearTimeout(timer);
      schedule.current = () => {};
      commandFinishedListeners.delete(refreshSoon);
    };
  }, []);
  useBroadcast<unknown>(
    'fs:changed',
    () => schedule.current(),
    (e) => console.warn('[git] fs:changed listener failed:', e),
  );
}
