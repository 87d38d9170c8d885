// The dialog that makes a workspace on a new git worktree.
import { useState, type FormEvent } from 'react';
import { analytics } from '../analytics/analytics';
import { commandBindings } from '../bridge';
import { ModalDialog } from '../dialog/ModalDialog';
import type { ProjectItem } from './sidebar-store';
import { useWorkspaceStore } from './workspace-store';
import { failureText } from '../notifications/failure-text';

/** The folder the worktree of `branch` goes to by default: beside the project's folder. */
export function defaultWorktreePath(projectFolder: string, branch: string): string {
  const name = branch.trim();
  if (name === '') return '';
  const folder = projectFolder.replace(/\\/g, '/').replace(/\/$/, '');
  return folder.slice(0, Math.max(0, folder.lastIndexOf('/'))) + '/' + name;
}

/** Mounted for each opening, so every opening starts from empty fields. */
export function CreateWorkspaceDialog({ project, onClose }: { project: ProjectItem; onClose(): void }) {
  const [branch, setBranch] = useState('');
  const [path, setPath] = useState('');
  const [createBranch, setCreateBranch] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const name = branch.trim();
    if (name === '' || busy) return;
    setBusy(true);
    setError(null);
    let failure: string | null;
    try {
      const answer = await commandBindings.createWorkspaceWithWorktree(
        project.id,
        name,
        name,
        project.mainRepoPath,
        path,
        createBranch,
      );
      failure = answer.status === 'ok' ? null : answer.error;
    } catch (e) {
      failure = failureText(e);
    }
    setBusy(false);
    if (failure !== null) {
      setError(
        'Could not create worktree: ' +
          failure +
          '. Check that the path is writable and the branch name is valid.',
      );
      return;
    }
    analytics.track('worktree_created');
    void useWorkspaceStore.getState().loadWorkspaces(project.id);
    onClose();
  };

  return (
    <ModalDialog open onClose={onClose} labelledBy="create-workspace-title" className="w-[440px]">
      <form onSubmit={(e) => void submit(e)}>
        <h2 id="create-workspace-title" className="mb-3 text-base font-semibold">
          New workspace
        </h2>
        <label className="mb-1 block text-xs" htmlFor="create-workspace-branch">
          Branch name
        </label>
        <input
          id="create-workspace-branch"
          autoFocus
          value={branch}
          onChange={(e) => {
            setBranch(e.target.value);
            setPath(defaultWorktreePath(project.mainRepoPath, e.target.value));
          }}
          className="mb-3 w-full rounded border border-[var(--border)] bg-transparent px-2 py-1"
        />
        <label className="mb-1 block text-xs" htmlFor="create-workspace-path">
          Worktree path
        </label>
        <input
          id="create-workspace-path"
          value={path}
          onChange={(e) => setPath(e.target.value)}
          className="mb-3 w-full rounded border border-[var(--border)] bg-transparent px-2 py-1"
        />
        <label className="flex items-center gap-2 text-xs">
          <input type="checkbox" checked={createBranch} onChange={(e) => setCreateBranch(e.target.checked)} />
          Create new branch from current HEAD
        </label>
        {error !== null && (
          <p
            role="alert"
            className="mt-3 rounded border border-[var(--destructive)]/50 bg-[var(--destructive)]/10 p-2 text-xs text-[var(--destructive)]"
          >
            {error}
          </p>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={onClose} className="rounded border border-[var(--border)] px-3 py-1">
            Cancel
          </button>
          <button
            type="submit"
            disabled={branch.trim() === '' || busy}
            className="rounded bg-[var(--primary)] px-3 py-1 text-[var(--primary-foreground)] disabled:opacity-50"
          >
            {busy ? 'Creating...' : 'Create Workspace'}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
