// The sidebar's background work, which runs once the main screen renders
// whether or not the sidebar is shown: the project list, the selected
// project's workspaces, the git summary on every file change, the git
// store on the selected project's folder, and watching the projects' folders
// and those of their active workspaces (a worktree may lie outside its project).
import { useEffect, useRef } from 'react';
import { useBroadcast } from '../app/use-broadcast';
import { commandBindings } from '../bridge';
import { useGitFollow } from '../git/git-follow';
import { useGitStore } from '../git/git-store';
import { projectItemOf, useSidebarStore } from './sidebar-store';
import { forgetUnwatched, useUnwatchedFolders } from './unwatched-folders';
import { useWorkspaceStore } from './workspace-store';

/** Replaces the project list with the stored one; a failure leaves the list as it was. */
export async function loadProjects(): Promise<void> {
  const result = await commandBindings.listProjects();
  if (result.status !== 'ok') {
    console.warn('[sidebar] list_projects failed:', result.error);
    return;
  }
  useSidebarStore.getState().setProjects(result.data.map((row) => projectItemOf(row)));
}

/** Asks for the folder's git summary and puts it on the project; a failure changes nothing. */
export async function refreshGitStatus(
  projectId: string,
  folder: string,
  isCurrent = () => true,
): Promise<void> {
  const status = await commandBindings.getGitStatus(folder);
  if (status.status !== 'ok' || !isCurrent()) return;
  const { branch, changed_files, is_git_repo } = status.data;
  useSidebarStore
    .getState()
    .updateGitStatus(projectId, branch === '' ? null : branch, changed_files.length, is_git_repo);
}

function refreshAllRepositories(): void {
  for (const project of useSidebarStore.getState().projects)
    if (project.isGitRepo) void refreshGitStatus(project.id, project.mainRepoPath);
}

/** Runs `command` for one folder; a refusal or a failed call is logged and the next folder goes on. */
async function watchStep(
  name: string,
  folder: string,
  command: (folder: string) => Promise<{ status: 'ok' } | { status: 'error'; error: string }>,
): Promise<void> {
  try {
    const answer = await command(folder);
    if (answer.status !== 'ok') console.warn(`[sidebar] ${name} failed:`, answer.error);
  } catch (e) {
    console.warn(`[sidebar] ${name} failed:`, e);
  }
}

// One run at a time: a run started while another still stops or starts
// folders could stop a folder the other just started.
let watchRuns: Promise<void> = Promise.resolve();

/** Watches the folders of `folders` after letting go of those of `previous`, after any earlier run. */
function rewatch(previous: string[], folders: string[]): Promise<void> {
  watchRuns = watchRuns.then(async () => {
    for (const folder of previous) {
      await watchStep('stop_watching', folder, (f) => commandBindings.stopWatching(f));
      forgetUnwatched(folder);
    }
    for (const folder of folders)
      await watchStep('start_watching', folder, (f) => commandBindings.startWatching(f));
  });
  return watchRuns;
}

export function useSidebarStart(): void {
  const selected = useSidebarStore((s) => s.selectedProjectId);
  const projectCount = useSidebarStore((s) => s.projects.length);
  // The worktree folders of the projects' active workspaces, one a line.
  const workspaceFolders = useWorkspaceStore((s) =>
    Object.entries(s.activeWorkspaceId)
      .map(([project, id]) => s.workspacesByProject[project]?.find((w) => w.id === id)?.worktreeId ?? '')
      .filter((folder) => folder !== '')
      .join('\n'),
  );
  const watched = useRef<string[]>([]);
  // Kept apart from the projects' folders, so a workspace switch leaves those watched.
  const watchedWorkspaces = useRef<string[]>([]);
  useGitFollow();
  useUnwatchedFolders();

  useEffect(() => {
    void loadProjects();
  }, []);

  useEffect(() => {
    if (selected !== null) void useWorkspaceStore.getState().loadWorkspaces(selected);
  }, [selected]);

  // With projects but none of them selected the workspace area would show an
  // empty row whose tabs belong to no project: the first project is taken.
  const firstProject = useSidebarStore((s) => s.projects[0]?.id ?? null);
  const selectedExists = useSidebarStore((s) => s.projects.some((p) => p.id === s.selectedProjectId));
  useEffect(() => {
    if (firstProject !== null && !selectedExists) useSidebarStore.getState().setSelectedProject(firstProject);
  }, [firstProject, selectedExists]);

  // A branch switch moves HEAD alone, which no file event reports: the git
  // store's fresh read is the cue for the project rows and the tab bar too.
  useEffect(
    () =>
      useGitStore.subscribe((now, before) => {
        if (now.branch === before.branch || now.repoPath === null || now.repoPath !== before.repoPath) return;
        for (const project of useSidebarStore.getState().projects)
          if (project.mainRepoPath === now.repoPath) void refreshGitStatus(project.id, project.mainRepoPath);
      }),
    [],
  );

  useBroadcast<unknown>('fs:changed', refreshAllRepositories, (e) =>
    console.warn('[sidebar] fs:changed listener failed:', e),
  );

  useEffect(() => {
    const folders = useSidebarStore.getState().projects.map((p) => p.mainRepoPath);
    const previous = watched.current;
    watched.current = folders;
    if (previous.length === 0 && folders.length === 0) return;
    void rewatch(previous, folders);
  }, [projectCount]);

  useEffect(() => {
    const mainFolders = useSidebarStore.getState().projects.map((p) => p.mainRepoPath);
    const folders = [...new Set(workspaceFolders.split('\n'))].filter(
      (f) => f !== '' && !mainFolders.includes(f),
    );
    const previous = watchedWorkspaces.current;
    if (previous.join('\n') === folders.join('\n')) return;
    watchedWorkspaces.current = folders;
    void rewatch(previous, folders);
  }, [projectCount, workspaceFolders]);

  useEffect(
    () => () => {
      const folders = [...watched.current, ...watchedWorkspaces.current];
      watched.current = [];
      watchedWorkspaces.current = [];
      void rewatch(folders, []);
    },
    [],
  );
}
