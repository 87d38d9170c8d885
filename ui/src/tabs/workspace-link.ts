// What the tabs need to know of the sidebar's projects and workspaces: which
// workspace is current, whether any project exists, and the folder a new
// terminal of a workspace starts in. The sidebar feeds this store; until it
// does, there are no projects and the current workspace is "default".
import { create } from 'zustand';

export interface LinkedWorkspace {
  id: string;
  /** The worktree's folder; null for the project's own checkout. */
  worktreeId: string | null;
}

export interface LinkedProject {
  id: string;
  name: string;
  mainRepoPath: string;
  color: string;
  gitBranch: string | null;
}

export interface WorkspaceLinkState {
  projects: LinkedProject[];
  selectedProjectId: string | null;
  workspacesByProject: Record<string, LinkedWorkspace[]>;
  activeWorkspaceId: Record<string, string>;
}

export const useWorkspaceLink = create<WorkspaceLinkState>()(() => ({
  projects: [],
  selectedProjectId: null,
  workspacesByProject: {},
  activeWorkspaceId: {},
}));

/** The selected project's active workspace, else "default". */
export function currentWorkspaceIdOf(state: WorkspaceLinkState): string {
  const project = state.selectedProjectId;
  if (project === null) return 'default';
  return state.activeWorkspaceId[project] ?? 'default';
}

export function selectedProjectOf(state: WorkspaceLinkState): LinkedProject | null {
  return state.projects.find((p) => p.id === state.selectedProjectId) ?? null;
}

/** The folder a new terminal of the workspace starts in: its worktree, else its project's folder; null when unknown. */
export function workspaceFolder(workspaceId: string): string | null {
  const state = useWorkspaceLink.getState();
  for (const [projectId, workspaces] of Object.entries(state.workspacesByProject)) {
    const workspace = workspaces.find((w) => w.id === workspaceId);
    if (workspace === undefined) continue;
    if (workspace.worktreeId !== null && workspace.worktreeId !== '') return workspace.worktreeId;
    return state.projects.find((p) => p.id === projectId)?.mainRepoPath ?? null;
  }
  return null;
}
