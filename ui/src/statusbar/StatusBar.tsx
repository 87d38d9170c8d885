// The status bar's region: the settings button, the update marker and the
// notification bell; the resource monitor grows here.
import { NotificationBell } from '../notifications/NotificationBell';
import { useUpdateStore } from '../updates/update-store';

export interface StatusBarProps {
  onOpenSettings(): void;
}

export function StatusBar({ onOpenSettings }: StatusBarProps) {
  const pending = useUpdateStore((s) => s.pending);
  const openModal = useUpdateStore((s) => s.openModal);
  return (
    <footer
      data-region="status-bar"
      className="flex h-6 shrink-0 items-center gap-2 border-t border-[var(--border)] bg-[var(--statusbar)] px-2 text-xs text-[var(--muted-foreground)]"
    >
      <div className="flex-1" />
      {pending !== null && (
        <button
          type="button"
          title="Update available"
          data-testid="statusbar-update-dot"
          onClick={openModal}
          className="flex items-center gap-1"
        >
          <span className="h-1.5 w-1.5 rounded-full bg-[var(--primary)]" />
          update
        </button>
      )}
      <NotificationBell />
      <button
        type="button"
        aria-label="Settings"
        title="Settings"
        onClick={onOpenSettings}
        className="px-1.5"
      >
        <span aria-hidden>⚙</span>
      </button>
    </footer>
  );
}
