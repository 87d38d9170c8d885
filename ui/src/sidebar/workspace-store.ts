// The workspaces of each project and the active one of each. Only the active
// ids survive restarts; the lists are reloaded on demand.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { commandBindings, type Workspace } from '../bridge';
import { useGitStore } from '../git/git-store';

export const kWorkspaceStorageKey = 'workspace-store';
/** The workspace of tabs made while no project's workspace is current. */
export const kDefaultWorkspaceId = 'default';
/** Name and branch of the first workspace of a project outside a repository. */
export const kFirstWorkspaceName = 'main';

/** The interface's view of a stored workspace. */
export interface WorkspaceItem {
  id: string;
  projectId: string;
  /** The worktree's folder; null for the project's own checkout. */
  worktreeId: string | null;
  type: string;
  branch: string;
  name: string;
  tabOrder: number;
}

export function workspaceItemOf(row: Workspace): WorkspaceItem {
  return {
    id: row.id,
    projectId: row.project_id,
    worktreeId: row.worktree_id,
    type: row.type,
    branch: row.branch,
    name: row.name,
    tabOrder: row.tab_order,
  };
}

export interface WorkspaceState {
  /** Each project's workspaces in the native order (by tab_order). */
  workspacesByProject: Record<string, WorkspaceItem[]>;
  activeWorkspaceId: Record<string, string>;
  /**
   * Loads the project's workspaces, creating a first one when it has none.
   * Returns at once while a load of the same project runs; a failure leaves
   * everything as it was.
   */
  loadWorkspaces(projectId: string, repoPath?: string): Promise<void>;
  /** Deletes natively (the answer is not needed) and drops the workspace from the list. */
  deleteWorkspace(workspaceId: string, projectId: string): Promise<void>;
  /** Makes the workspace active and points the git panel at its folder, else at `fallbackRepoPath`. */
  switchWorkspace(projectId: string, workspaceId: string, fallbackRepoPath: string): Promise<void>;
  getActiveWorkspaceId(projectId: string): string;
}

// Projects whose load is running; kept outside the state so the check and the
// mark happen in one synchronous step.
const loading = new Set<string>();

/** The recorded active workspace when it is one of `list`, else the list's first, else "default". */
function activeAmong(list: WorkspaceItem[], recorded: string | undefined): string {
  if (recorded !== undefined && list.some((w) => w.id === recorded)) return recorded;
  return list[0]?.id ?? kDefaultWorkspaceId;
}

async function firstWorkspaceName(repoPath: string | undefined): Promise<string> {
  if (repoPath === undefined) return kFirstWorkspaceName;
  const status = await commandBindings.getChangesStatus(repoPath);
  if (status.status === 'ok' && status.data.branch !== '') return status.data.branch;
  return kFirstWorkspaceName;
}

export const useWorkspaceStore = create<WorkspaceState>()(
  persist(
    (set, get) => ({
      workspacesByProject: {},
      activeWorkspaceId: {},

      loadWorkspaces: async (projectId, repoPath) => {
        if (loading.has(projectId)) return;
        loading.add(projectId);
        try {
          const listed = await commandBindings.listWorkspaces(projectId);
          if (listed.status !== 'ok') {
            console.warn('[sidebar] list_workspaces failed:', listed.error);
            return;
          }
          let list = listed.data.map(workspaceItemOf);
          if (list.length === 0) {
            const name = await firstWorkspaceName(repoPath);
            const created = await commandBindings.createWorkspace(projectId, name, name, null);
            if (created.status !== 'ok') {
              console.warn('[sidebar] create_workspace failed:', created.error);
              return;
            }
            list = [workspaceItemOf(created.data)];
          }
          set((s) => ({
            workspacesByProject: { ...s.workspacesByProject, [projectId]: list },
            activeWorkspaceId: {
              ...s.activeWorkspaceId,
              [projectId]: activeAmong(list, s.activeWorkspaceId[projectId]),
            },
          }));
        } catch (e) {
          // Callers do not wait for it: a failed bridge call must not go unhandled.
          console.warn('[sidebar] loading the workspaces failed:', e);
        } finally {
          loading.delete(projectId);
        }
      },

      deleteWorkspace: async (workspaceId, projectId) => {
        const answer = await commandBindings.deleteWorkspaceCmd(workspaceId);
        if (answer.status !== 'ok') console.warn('[sidebar] delete_workspace_cmd failed:', answer.error);
        set((s) => {
          const list = (s.workspacesByProject[projectId] ?? []).filter((w) => w.id !== workspaceId);
          const wasActive = s.activeWorkspaceId[projectId] === workspaceId;
          return {
            workspacesByProject: { ...s.workspacesByProject, [projectId]: list },
            activeWorkspaceId: wasActive
              ? { ...s.activeWorkspaceId, [projectId]: list[0]?.id ?? kDefaultWorkspaceId }
              : s.activeWorkspaceId,
          };
        });
      },

      switchWorkspace: async (projectId, workspaceId, fallbackRepoPath) => {
        const answer = await commandBindings.switchWorkspace(workspaceId);
        if (answer.status !== 'ok') console.warn('[sidebar] switch_workspace failed:', answer.error);
        set((s) => ({ activeWorkspaceId: { ...s.activeWorkspaceId, [projectId]: workspaceId } }));
        const workspace = get().workspacesByProject[projectId]?.find((w) => w.id === workspaceId);
        const worktree = workspace?.worktreeId;
        useGitStore
          .getState()
          .setRepoPath(
            worktree !== null && worktree !== undefined && worktree !== '' ? worktree : fallbackRepoPath,
          );
      },

      getActiveWorkspaceId: (projectId) => {
        const s = get();
        return (
          s.activeWorkspaceId[projectId] ?? s.workspacesByProject[projectId]?.[0]?.id ?? kDefaultWorkspaceId
        );
      },
    }),
    {
      name: kWorkspaceStorageKey,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ activeWorkspaceId: s.activeWorkspaceId }),
    },
  ),
);
