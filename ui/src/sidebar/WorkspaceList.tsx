// The workspaces of the selected project: switching, the hover card, the
// delete confirmation for worktrees and "+ New workspace".
import { useEffect, useState, type KeyboardEvent } from 'react';
import { CreateWorkspaceDialog } from './CreateWorkspaceDialog';
import { deleteWorktreeWorkspace } from './project-actions';
import type { ProjectItem } from './sidebar-store';
import { WorkspaceHoverCard } from './WorkspaceHoverCard';
import { useWorkspaceStore, type WorkspaceItem } from './workspace-store';

const kNoWorkspaces: WorkspaceItem[] = [];

function DeleteConfirmation({
  project,
  workspace,
  onDone,
}: {
  project: ProjectItem;
  workspace: WorkspaceItem;
  onDone(): void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    const failure = await deleteWorktreeWorkspace(project, workspace);
    setBusy(false);
    if (failure === null) onDone();
    else setError('Could not remove the worktree: ' + failure);
  };
  return (
    <div
      role="alertdialog"
      aria-label="Delete workspace"
      className="mx-2 my-1 rounded border border-[var(--border)] p-2 text-xs"
    >
      <p>
        {"Delete '" +
          workspace.name +
          "'? Removes the git worktree and its tab history. This cannot be undone."}
      </p>
      {error !== null && <p className="mt-1 text-[var(--destructive)]">{error}</p>}
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          disabled={busy}
          onClick={() => void confirm()}
          className="rounded bg-[var(--destructive)] px-2 py-0.5 text-[var(--destructive-foreground)] disabled:opacity-50"
        >
          Delete
        </button>
        <button type="button" onClick={onDone} className="rounded border border-[var(--border)] px-2 py-0.5">
          Cancel
        </button>
      </div>
    </div>
  );
}

function WorkspaceRow({
  project,
  workspace,
  active,
  onOptions,
}: {
  project: ProjectItem;
  workspace: WorkspaceItem;
  active: boolean;
  onOptions(): void;
}) {
  const choose = () =>
    void useWorkspaceStore.getState().switchWorkspace(project.id, workspace.id, project.mainRepoPath);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      choose();
    }
  };
  const folder = workspace.worktreeId ?? project.mainRepoPath;
  // The project's own checkout is on whatever branch its folder is on now;
  // a folder outside git has none.
  const branch =
    workspace.worktreeId === null ? (project.isGitRepo ? project.gitBranch : null) : workspace.branch;
  return (
    <div
      role="button"
      tabIndex={0}
      aria-current={active ? 'true' : undefined}
      data-workspace-id={workspace.id}
      onClick={choose}
      onKeyDown={onKeyDown}
      className={`group flex h-6 cursor-pointer items-center gap-1.5 pr-2 pl-7 text-xs ${active ? 'bg-[var(--accent)] font-medium' : 'hover:bg-[var(--accent)]/50'}`}
    >
      <WorkspaceHoverCard branch={branch} folder={folder}>
        {workspace.name}
      </WorkspaceHoverCard>
      {branch !== null && (
        <span data-testid="workspace-branch" className="truncate rounded bg-[var(--muted)] px-1 text-[10px]">
          {branch}
        </span>
      )}
      <button
        type="button"
        aria-label="Workspace options"
        className="ml-auto opacity-0 group-hover:opacity-100 focus:opacity-100"
        onClick={(e) => {
          e.stopPropagation();
          if (workspace.worktreeId !== null) onOptions();
        }}
      >
        ⋯
      </button>
    </div>
  );
}

export function WorkspaceList({ project }: { project: ProjectItem }) {
  const workspaces = useWorkspaceStore((s) => s.workspacesByProject[project.id] ?? kNoWorkspaces);
  const activeId = useWorkspaceStore((s) => s.activeWorkspaceId[project.id]);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    void useWorkspaceStore.getState().loadWorkspaces(project.id, project.mainRepoPath);
  }, [project.id, project.mainRepoPath]);

  return (
    <div aria-label={project.name + ' workspaces'} role="group">
      {workspaces.map((w) => (
        <div key={w.id}>
          <WorkspaceRow
            project={project}
            workspace={w}
            active={w.id === activeId}
            onOptions={() => setConfirming(w.id)}
          />
          {confirming === w.id && (
            <DeleteConfirmation project={project} workspace={w} onDone={() => setConfirming(null)} />
          )}
        </div>
      ))}
      <button
        type="button"
        onClick={() => setCreating(true)}
        className="h-6 w-full pl-7 text-left text-xs text-[var(--muted-foreground)] hover:text-[var(--foreground)]"
      >
        + New workspace
      </button>
      {creating && <CreateWorkspaceDialog project={project} onClose={() => setCreating(false)} />}
    </div>
  );
}
