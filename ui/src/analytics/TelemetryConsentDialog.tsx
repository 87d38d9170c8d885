// The consent question at the first start. Only its buttons close it.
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
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="consent-title"
        className="w-[420px] rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] p-5 text-sm text-[var(--popover-foreground)] shadow-xl"
      >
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
      </div>
    </div>
  );
}
