// Install now or later. Closing it in any way keeps the offer pending, so the
// status-bar marker and the notification open it again.
import { invoke } from '../bridge';
import { ModalDialog } from '../dialog/ModalDialog';
import { useUpdateStore } from './update-store';

// The answers come as events ("update-error") or not at all (a restart).
function fireAndForget(command: 'postpone_update' | 'apply_update'): void {
  invoke(command).catch((e: unknown) => console.warn(`[updater] ${command} failed`, e));
}

export default function UpdateDialogPanel({ version }: { version: string }) {
  const closeModal = useUpdateStore((s) => s.closeModal);
  return (
    <ModalDialog open onClose={closeModal} labelledBy="update-title" className="w-[380px]">
      <div className="p-5 text-sm text-[var(--popover-foreground)]">
        <h2 id="update-title" className="mb-2 text-base font-semibold">
          Update available
        </h2>
        <p className="mb-4 text-[var(--muted-foreground)]">
          Quorvane {version} is ready to install. The app will restart to finish updating.
        </p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            data-testid="update-postpone"
            className="rounded border border-[var(--border)] px-3 py-1.5"
            onClick={() => {
              fireAndForget('postpone_update');
              closeModal();
            }}
          >
            Postpone
          </button>
          <button
            type="button"
            data-testid="update-now"
            className="rounded bg-[var(--primary)] px-3 py-1.5 text-[var(--primary-foreground)]"
            onClick={() => {
              closeModal();
              fireAndForget('apply_update');
            }}
          >
            Update now
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
