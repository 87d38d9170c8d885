// The settings dialog's mount point. Its pages come with the settings dialog
// work; until then it shows its frame and which page it opens on.
import { useEffect } from 'react';

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  initialPage: string;
}

export function SettingsDialog({ open, onOpenChange, initialPage }: SettingsDialogProps) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onOpenChange(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, onOpenChange]);
  if (!open) return null;
  return (
    <div
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/50"
      onClick={() => onOpenChange(false)}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Settings"
        data-page={initialPage}
        onClick={(e) => e.stopPropagation()}
        className="h-[480px] w-[720px] rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] p-5 text-sm text-[var(--popover-foreground)]"
      >
        <div className="flex items-center">
          <h2 className="flex-1 text-base font-semibold">Settings</h2>
          <button type="button" aria-label="Close" onClick={() => onOpenChange(false)}>
            ✕
          </button>
        </div>
      </div>
    </div>
  );
}
