// What the tabs need to know of the sidebar's projects and workspaces: which
// workspace is current, whether any project exists, and the folder a new
// terminal of a workspace starts in. The sidebar feeds this store; until it
// does, there are no projects and the current workspace is "default".
import { create } from 'zustand';
import type { Project } from '../bindings';

export interface LinkedWorkspace {
  id: string;
  /** The worktree's folder; null for the project's own checkout. */
  worktreeId: string | null;
}

/** The interface's view of a stored project. */
export interface ProjectItem {
  id: string;
  name: string;
  mainRepoPath: string;
  color: string;
  tabOrder: number | null;
  /** Null until known, when detached, or outside a repository. */
  gitBranch: string | null;
  gitChangedCount: number;
  isGitRepo: boolean;
}

export interface ProjectGitFields {
  gitBranch: string | null;
  gitChangedCount: number;
  isGitRepo: boolean;
}

const kUnknownGit: ProjectGitFields = { gitBranch: null, gitChangedCount: 0, isGitRepo: false };

export function projectItemOf(row: Project, git: ProjectGitFields = kUnknownGit): ProjectItem {
  return {
    id: row.id,
    name: row.name,
    mainRepoPath: row.main_repo_path,
    color: row.color,
    tabOrder: row.tab_order,
    ...git,
  };
}

export interface WorkspaceLinkState {
  projects: ProjectItem[];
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

/** Appends a project to the list. */
export function addProject(project: ProjectItem): void {
  useWorkspaceLink.setState((s) => ({ projects: [...s.projects, project] }));
}

export function setSelectedProject(id: string | null): void {
  useWorkspaceLink.setState({ selectedProjectId: id });
}

/** The selected project's active workspace, else "default". */
export function currentWorkspaceIdOf(state: WorkspaceLinkState): string {
  const project = state.selectedProjectId;
  if (project === null) return 'default';
  return state.activeWorkspaceId[project] ?? 'default';
}

export function selectedProjectOf(state: WorkspaceLinkState): ProjectItem | null {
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
