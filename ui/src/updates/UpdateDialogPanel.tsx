// Install now or later. Closing it in any way keeps the offer pending, so the
// status-bar marker and the notification open it again.
import { invoke } from '../bridge';
import { ModalDialog } from '../dialog/ModalDialog';
import { failureText, notify } from '../notifications/notify';
import { useUpdateStore } from './update-store';
import { takeAnnouncedUpdateError } from './useUpdaterEvents';

// Not waited for: a successful install restarts the program. A failure is
// said once, whether it came as "update-error" or only as the call's error
// ("no update available" is one).
function fireAndForget(command: 'postpone_update' | 'apply_update'): void {
  invoke(command).catch((e: unknown) => {
    const text = failureText(e);
    if (command === 'apply_update') {
      if (!takeAnnouncedUpdateError(text)) notify('error', 'Update failed', text);
    } else {
      notify('error', "Couldn't postpone the update", text);
    }
  });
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
