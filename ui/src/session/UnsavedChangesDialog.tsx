// The question asked before dirty editor buffers are closed. Escape or a
// click outside counts as Cancel.
import { ModalDialog } from '../dialog/ModalDialog';
import { lastPathSegment } from '../app/path-name';

export interface UnsavedChangesDialogProps {
  open: boolean;
  dirtyPaths: string[];
  onSaveAll(): void;
  onDiscardAll(): void;
  onCancel(): void;
}

const fileName = (path: string) => lastPathSegment(path) || path;

export function UnsavedChangesDialog({
  open,
  dirtyPaths,
  onSaveAll,
  onDiscardAll,
  onCancel,
}: UnsavedChangesDialogProps) {
  const count = dirtyPaths.length;
  return (
    <ModalDialog open={open} onClose={onCancel} labelledBy="unsaved-title">
      <h2 id="unsaved-title" className="mb-2 text-base font-semibold">
        Unsaved changes
      </h2>
      <p className="mb-2">
        {count === 1 ? '1 file has unsaved changes:' : `${count} files have unsaved changes:`}
      </p>
      <ul className="mb-4 max-h-40 overflow-y-auto font-mono text-xs">
        {dirtyPaths.map((path) => (
          <li key={path} title={path} className="truncate">
            {fileName(path)}
          </li>
        ))}
      </ul>
      <div className="flex justify-end gap-2">
        <button
          type="button"
          className="rounded border border-[var(--border)] px-3 py-1.5"
          onClick={onCancel}
        >
          Cancel
        </button>
        <button
          type="button"
          className="rounded border border-[var(--border)] px-3 py-1.5"
          onClick={onDiscardAll}
        >
          Discard All
        </button>
        <button
          type="button"
          className="rounded bg-[var(--primary)] px-3 py-1.5 text-[var(--primary-foreground)]"
          onClick={onSaveAll}
        >
          Save All
        </button>
      </div>
    </ModalDialog>
  );
}
