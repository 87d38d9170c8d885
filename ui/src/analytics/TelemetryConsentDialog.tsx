// The consent question at the first start. Only its buttons close it.
import { ModalDialog } from '../dialog/ModalDialog';
import { useSettingsStore } from '../settings/settings-store';

export interface TelemetryConsentDialogProps {
  open: boolean;
  onClose(): void;
  /** Runs after the user allowed analytics. */
  onAllowed(): void;
  onOpenPrivacy(): void;
}

export function TelemetryConsentDialog({
  open,
  onClose,
  onAllowed,
  onOpenPrivacy,
}: TelemetryConsentDialogProps) {
  if (!open) return null;
  const answer = (allow: boolean) => {
    onClose();
    void useSettingsStore
      .getState()
      .setTelemetryEnabled(allow)
      .catch((e: unknown) => console.warn('[analytics] storing the consent failed', e));
    if (allow) onAllowed();
  };
  return (
    // The dialog holds the keyboard until answered: typing must not reach the
    // shell behind it. Escape and a press outside do not answer.
    <ModalDialog open onClose={() => {}} labelledBy="consent-title">
      <h2 id="consent-title" className="mb-2 text-base font-semibold">
        Share anonymous diagnostics?
      </h2>
      <p className="mb-4 text-[var(--muted-foreground)]">
        Help improve Quorvane by sharing pseudonymous usage and error data? No file contents, paths, or
        personal info — see{' '}
        <button type="button" className="underline" onClick={onOpenPrivacy}>
          Privacy Policy
        </button>
        .
      </p>
      <div className="flex gap-2">
        <button
          type="button"
          autoFocus
          className="flex-1 rounded border border-[var(--border)] px-3 py-1.5"
          onClick={() => answer(false)}
        >
          No thanks
        </button>
        <button
          type="button"
          className="flex-1 rounded bg-[var(--primary)] px-3 py-1.5 text-[var(--primary-foreground)]"
          onClick={() => answer(true)}
        >
          Allow
        </button>
      </div>
    </ModalDialog>
  );
}
