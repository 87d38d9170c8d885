// "Git: Discard All Changes" from the palette or a key: it reverts every
// unstaged change and deletes untracked files for good, so it first says
// what it will do to which repository and waits for a yes.
import { useEffect, useState } from 'react';
import { create } from 'zustand';
import { commandBindings } from '../bridge';
import { paletteHandlers } from '../keybindings/palette-handlers';
import { notify } from '../notifications/notify';
import { DiscardQuestion } from './DiscardConfirmDialog';

interface DiscardAllState {
  repoPath: string | null;
  ask(repoPath: string): void;
  close(): void;
}

export const useDiscardAllStore = create<DiscardAllState>()((set) => ({
  repoPath: null,
  ask: (repoPath) => set({ repoPath }),
  close: () => set({ repoPath: null }),
}));

export interface DiscardCounts {
  changed: number;
  untracked: number;
}

/**
 * The unstaged changes a discard reverts and the untracked files it deletes.
 * A folder listed whole ("sub/") is a nested repository or a worktree, which
 * git's clean leaves where it is.
 */
export function discardCounts(files: { path: string; status: string }[]): DiscardCounts {
  const statuses = files.filter((f) => !f.path.endsWith('/')).map((f) => f.status);
  return {
    changed: statuses.filter((s) => s === 'modified' || s === 'deleted' || s === 'renamed').length,
    untracked: statuses.filter((s) => s === 'new').length,
  };
}

const files = (n: number) => (n === 1 ? '1 file' : `${n} files`);

type Look =
  { kind: 'loading' } | { kind: 'ready'; counts: DiscardCounts } | { kind: 'failed'; message: string };

export function DiscardAllConfirm() {
  const repoPath = useDiscardAllStore((s) => s.repoPath);
  if (repoPath === null) return null;
  return <DiscardAllDialog key={repoPath} repoPath={repoPath} />;
}

function DiscardAllDialog({ repoPath }: { repoPath: string }) {
  const [look, setLook] = useState<Look>({ kind: 'loading' });
  const [running, setRunning] = useState(false);
  const close = () => useDiscardAllStore.getState().close();

  useEffect(() => {
    let live = true;
    commandBindings.getGitStatus(repoPath).then(
      (answer) => {
        if (!live) return;
        if (answer.status === 'error') setLook({ kind: 'failed', message: answer.error });
        else if (!answer.data.is_git_repo) setLook({ kind: 'failed', message: 'Not a git repository' });
        else setLook({ kind: 'ready', counts: discardCounts(answer.data.changed_files) });
      },
      (e: unknown) => live && setLook({ kind: 'failed', message: String(e) }),
    );
    return () => {
      live = false;
    };
  }, [repoPath]);

  const discard = async () => {
    setRunning(true);
    const answer = await commandBindings.gitDiscardAllUnstaged(repoPath).catch((e: unknown) => ({
      status: 'error' as const,
      error: String(e),
    }));
    close();
    if (answer.status === 'error') notify('error', 'Discard failed', answer.error);
    else notify('success', 'Discarded all unstaged changes');
    paletteHandlers().gitRefreshStatus?.();
  };

  const nothing = look.kind === 'ready' && look.counts.changed + look.counts.untracked === 0;
  return (
    <DiscardQuestion
      title="Discard all changes?"
      repoPath={repoPath}
      confirmLabel="Discard all"
      confirmDisabled={look.kind !== 'ready' || nothing || running}
      onConfirm={() => void discard()}
      onCancel={close}
    >
      {look.kind === 'loading' && <p>Reading the repository…</p>}
      {look.kind === 'failed' && <p className="text-[var(--destructive)]">{look.message}</p>}
      {look.kind === 'ready' &&
        (nothing ? (
          <p>There are no unstaged changes to discard.</p>
        ) : (
          <p>
            {files(look.counts.changed)} with unstaged changes will be reverted
            {look.counts.untracked > 0 && (
              <>
                {' '}
                and <strong>{files(look.counts.untracked)} not tracked by git will be deleted</strong>
              </>
            )}
            . This cannot be undone.
          </p>
        ))}
    </DiscardQuestion>
  );
}
