// Asks before a discard runs: a discard cannot be undone, and untracked files
// are deleted from the disk. Cancel has the keyboard, so Enter keeps the work.
import { ModalDialog } from '../dialog/ModalDialog';
import { useGitStore, type DiscardRequest } from './git-store';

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
  const store = useGitStore.getState;
  if (request === null) return null;
  const { title, detail } = discardQuestion(request);
  return (
    <ModalDialog open onClose={() => store().cancelDiscard()} label="Discard changes">
      <p className="font-medium">{title}</p>
      <p className="mt-2 text-xs text-[var(--muted-foreground)]">{detail}</p>
      <div className="mt-4 flex justify-end gap-2">
        <button
          type="button"
          autoFocus
          onClick={() => store().cancelDiscard()}
          className="rounded border border-[var(--border)] px-3 py-1 text-xs"
        >
          Cancel
        </button>
        <button
          type="button"
          onClick={() => void store().confirmDiscard()}
          className="rounded bg-[var(--destructive)] px-3 py-1 text-xs text-[var(--primary-foreground)]"
        >
          Discard
        </button>
      </div>
    </ModalDialog>
  );
}
