// Puts projects and workspaces straight into the sidebar's stores, for tests
// and test pages that run without the native project list.
import { useSidebarStore, type ProjectItem } from './sidebar-store';
import { useWorkspaceStore, type WorkspaceItem } from './workspace-store';

export interface StoreSeed {
  projects?: ProjectItem[];
  selectedProjectId?: string | null;
  /** Project id to its workspaces as (id, worktree folder or null). */
  workspaces?: Record<string, [string, string | null][]>;
  activeWorkspaceId?: Record<string, string>;
}

export function seedProject(id: string, mainRepoPath: string, extra: Partial<ProjectItem> = {}): ProjectItem {
  return {
    id,
    name: id,
    mainRepoPath,
    color: '#6366f1',
    tabOrder: 0,
    gitBranch: null,
    gitChangedCount: 0,
    isGitRepo: false,
    ...extra,
  };
}

export function seedWorkspace(projectId: string, id: string, worktreeId: string | null): WorkspaceItem {
  return {
    id,
    projectId,
    worktreeId,
    type: worktreeId === null ? 'main' : 'worktree',
    branch: id,
    name: id,
    tabOrder: 0,
  };
}

/** Sets the given parts of both stores; what is not given stays. */
export function seedSidebarStores(seed: StoreSeed): void {
  const sidebar: Partial<ReturnType<typeof useSidebarStore.getState>> = {};
  if (seed.projects !== undefined) sidebar.projects = seed.projects;
  if (seed.selectedProjectId !== undefined) sidebar.selectedProjectId = seed.selectedProjectId;
  useSidebarStore.setState(sidebar);
  const workspaces: Partial<ReturnType<typeof useWorkspaceStore.getState>> = {};
  if (seed.workspaces !== undefined)
    workspaces.workspacesByProject = Object.fromEntries(
      Object.entries(seed.workspaces).map(([project, list]) => [
        project,
        list.map(([id, worktree]) => seedWorkspace(project, id, worktree)),
      ]),
    );
  if (seed.activeWorkspaceId !== undefined) workspaces.activeWorkspaceId = seed.activeWorkspaceId;
  useWorkspaceStore.setState(workspaces);
}

/** Both stores back at their initial state, and nothing stored. */
export function resetSidebarStores(): void {
  localStorage.clear();
  useSidebarStore.setState(useSidebarStore.getInitialState(), true);
  useWorkspaceStore.setState(useWorkspaceStore.getInitialState(), true);
}
