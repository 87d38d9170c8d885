// Asks what a save does with a file that changed on disk since it was read.
// Escape or a click outside counts as Cancel: the unsaved text stays.
import { ModalDialog } from '../dialog/ModalDialog';
import { bufferName } from './editor-buffers-store';
import { useDiskConflictStore } from './disk-conflict-store';

export function DiskConflictDialog() {
  const path = useDiskConflictStore((s) => s.current?.path ?? null);
  const answer = useDiskConflictStore.getState().answer;
  return (
    <ModalDialog
      open={path !== null}
      onClose={() => answer('cancel')}
      labelledBy="disk-conflict-title"
      className="w-[460px]"
      panelProps={{ 'data-testid': 'disk-conflict-dialog' }}
    >
      <h2 id="disk-conflict-title" className="mb-3 text-base font-semibold">
        {bufferName(path ?? '')} changed on disk since you opened it
      </h2>
      <p className="mb-4 leading-relaxed text-[var(--muted-foreground)]">
        Overwrite replaces it with your edits. Reload discards your edits and reads it again. Cancel keeps
        your edits unsaved.
      </p>
      <div className="flex justify-end gap-2">
        <button
          type="button"
          autoFocus
          onClick={() => answer('cancel')}
          className="rounded border border-[var(--border)] px-3 py-1.5 hover:bg-[var(--accent)]"
        >
          Cancel
        </button>
        <button
          type="button"
          onClick={() => answer('reload')}
          className="rounded border border-[var(--border)] px-3 py-1.5 hover:bg-[var(--accent)]"
        >
          Reload
        </button>
        <button
          type="button"
          onClick={() => answer('overwrite')}
          className="rounded bg-[var(--destructive)] px-3 py-1.5 text-[var(--primary-foreground)]"
        >
          Overwrite
        </button>
      </div>
    </ModalDialog>
  );
}
