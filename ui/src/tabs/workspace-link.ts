// What the tabs need of the sidebar: which workspace is current, the selected
// project, and the folder a new terminal of a workspace starts in.
import { useSidebarStore, type ProjectItem } from '../sidebar/sidebar-store';
import { kDefaultWorkspaceId, useWorkspaceStore } from '../sidebar/workspace-store';

export type { ProjectItem };

/** The selected project's active workspace, else "default". */
export function currentWorkspaceIdOf(
  selectedProjectId: string | null,
  activeWorkspaceId: Record<string, string>,
): string {
  if (selectedProjectId === null) return kDefaultWorkspaceId;
  return activeWorkspaceId[selectedProjectId] ?? kDefaultWorkspaceId;
}

export function currentWorkspaceId(): string {
  return currentWorkspaceIdOf(
    useSidebarStore.getState().selectedProjectId,
    useWorkspaceStore.getState().activeWorkspaceId,
  );
}

export function useCurrentWorkspaceId(): string {
  const selected = useSidebarStore((s) => s.selectedProjectId);
  const active = useWorkspaceStore((s) => s.activeWorkspaceId);
  return currentWorkspaceIdOf(selected, active);
}

export function useSelectedProject(): ProjectItem | null {
  return useSidebarStore((s) => s.projects.find((p) => p.id === s.selectedProjectId) ?? null);
}

export function useHasProjects(): boolean {
  return useSidebarStore((s) => s.projects.length > 0);
}

/** The folder a new terminal of the workspace starts in: its worktree, else its project's folder; null when unknown. */
export function workspaceFolder(workspaceId: string): string | null {
  const byProject = useWorkspaceStore.getState().workspacesByProject;
  for (const [projectId, workspaces] of Object.entries(byProject)) {
    const workspace = workspaces.find((w) => w.id === workspaceId);
    if (workspace === undefined) continue;
    if (workspace.worktreeId !== null && workspace.worktreeId !== '') return workspace.worktreeId;
    return useSidebarStore.getState().projects.find((p) => p.id === projectId)?.mainRepoPath ?? null;
  }
  return null;
}
