// The sidebar's actions that reach beyond its own stores: removing a project
// or a workspace also closes their tabs, which ends their shells.
import { commandBindings, invoke } from '../bridge';
import { failureText, notify } from '../notifications/notify';
import { useTabsStore } from '../tabs/tabs-store';
import { useSidebarStore, type ProjectItem } from './sidebar-store';
import { useWorkspaceStore, type WorkspaceItem } from './workspace-store';

/**
 * Removes the project from the sidebar and closes the tabs of all its
 * workspaces. The tabs stay when the native side keeps the project, so a
 * refused removal loses no shell.
 */
export async function removeProjectFromSidebar(project: ProjectItem): Promise<void> {
  await useWorkspaceStore.getState().loadWorkspaces(project.id, project.mainRepoPath);
  const workspaces = useWorkspaceStore.getState().workspacesByProject[project.id] ?? [];
  if (!(await useSidebarStore.getState().removeProject(project.id))) return;
  const tabs = useTabsStore.getState();
  for (const workspace of workspaces) tabs.removeTabsForWorkspace(workspace.id);
}

/**
 * Removes the workspace's git worktree, then the workspace and its tabs.
 * Resolves to the error text when the worktree could not be removed; the
 * workspace is then kept, since its folder is still on disk.
 */
export async function deleteWorktreeWorkspace(
  project: ProjectItem,
  workspace: WorkspaceItem,
): Promise<string | null> {
  if (workspace.worktreeId === null) return null;
  const removed = await commandBindings.gitWorktreeRemove(project.mainRepoPath, workspace.worktreeId, false);
  if (removed.status !== 'ok') return removed.error;
  await useWorkspaceStore.getState().deleteWorkspace(workspace.id, project.id);
  useTabsStore.getState().removeTabsForWorkspace(workspace.id);
  return null;
}

/** Title of the notification when the file manager could not be opened. */
export const kOpenFolderFailedTitle = 'Failed to open folder';

/** Opens the folder in the system file manager; a failure is told to the user. */
export async function openFolder(path: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_path', { path });
  } catch (e) {
    notify('error', kOpenFolderFailedTitle, failureText(e));
  }
}
