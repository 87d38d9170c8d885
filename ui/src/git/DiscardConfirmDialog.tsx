// Asks before a discard runs: a discard cannot be undone, and untracked files
// are deleted from the disk. One question for a single file and for
// everything, so both read and answer alike; Cancel has the keyboard, so
// Enter keeps the work.
import { useId, type ReactNode } from 'react';
import { ModalDialog } from '../dialog/ModalDialog';
import { useGitStore, type DiscardRequest } from './git-store';

export interface DiscardQuestionProps {
  title: string;
  /** The repository the discard runs in. */
  repoPath: string;
  confirmLabel: string;
  /** The confirm button waits, for instance while the counts are read. */
  confirmDisabled?: boolean;
  onConfirm(): void;
  onCancel(): void;
  children: ReactNode;
}

export function DiscardQuestion({
  title,
  repoPath,
  confirmLabel,
  confirmDisabled = false,
  onConfirm,
  onCancel,
  children,
}: DiscardQuestionProps) {
  const titleId = useId();
  return (
    <ModalDialog open onClose={onCancel} labelledBy={titleId} className="w-[440px]">
      <h2 id={titleId} className="mb-2 text-base font-semibold break-all">
        {title}
      </h2>
      <p className="mb-2 font-mono text-xs break-all text-[var(--muted-foreground)]">{repoPath}</p>
      {children}
      <div className="mt-4 flex justify-end gap-2">
        <button
          type="button"
          autoFocus
          onClick={onCancel}
          className="rounded border border-[var(--border)] px-2.5 py-1 hover:bg-[var(--accent)]"
        >
          Cancel
        </button>
        <button
          type="button"
          disabled={confirmDisabled}
          onClick={onConfirm}
          className="rounded bg-[var(--destructive)] px-2.5 py-1 text-[var(--destructive-foreground)] disabled:opacity-50"
        >
          {confirmLabel}
        </button>
      </div>
    </ModalDialog>
  );
}

export function discardQuestion(request: DiscardRequest): { title: string; detail: string } {
  return {
    title: `Discard changes to '${request.path}'?`,
    detail: request.untracked
      ? 'The file is untracked and will be deleted. This cannot be undone.'
      : 'Its unstaged changes are lost. This cannot be undone.',
  };
}

export function DiscardConfirmDialog() {
  const request = useGitStore((s) => s.pendingDiscard);
  const repoPath = useGitStore((s) => s.repoPath);
  const store = useGitStore.getState;
  if (request === null) return null;
  const { title, detail } = discardQuestion(request);
  return (
    <DiscardQuestion
      title={title}
      repoPath={repoPath ?? ''}
      confirmLabel="Discard"
      onConfirm={() => void store().confirmDiscard()}
      onCancel={() => store().cancelDiscard()}
    >
      <p>{detail}</p>
    </DiscardQuestion>
  );
}
