// The bell of the status bar and its popover with the in-app list.
import { useRef, useState, type KeyboardEvent } from 'react';
import { useDismiss } from '../dialog/use-dismiss';
import { useUpdateStore } from '../updates/update-store';
import { formatRelativeTime, useNotificationsStore, type AppNotification } from './notifications-store';
import { dismissToasts } from './notify';

const levelIcon: Record<AppNotification['level'], { glyph: string; className: string }> = {
  success: { glyph: '✓', className: 'text-[var(--success)]' },
  error: { glyph: '!', className: 'text-[var(--destructive)]' },
  warning: { glyph: '!', className: 'text-[var(--warning)]' },
  info: { glyph: 'i', className: 'text-[var(--muted-foreground)]' },
};

export function badgeText(count: number): string {
  return count > 9 ? '9+' : String(count);
}

function NotificationRow({ entry }: { entry: AppNotification }) {
  const markRead = useNotificationsStore((s) => s.markRead);
  // A row shows one line of each text; opening it shows them whole.
  const [open, setOpen] = useState(false);
  const activate = () => {
    markRead(entry.id);
    setOpen((o) => !o);
    if (entry.actionKind === 'update') useUpdateStore.getState().openModal();
  };
  const fit = open ? 'whitespace-pre-wrap break-words' : 'truncate';
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      activate();
    }
  };
  const icon = levelIcon[entry.level];
  return (
    <li
      role="button"
      tabIndex={0}
      data-testid="notification-row"
      aria-expanded={open}
      onClick={activate}
      onKeyDown={onKeyDown}
      className="flex cursor-pointer items-start gap-2 px-3 py-2 hover:bg-[var(--accent)]"
    >
      <span aria-hidden className={`w-4 text-center font-bold ${icon.className}`}>
        {icon.glyph}
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-1">
          {!entry.read && (
            <span data-testid="unread-dot" className="h-1.5 w-1.5 rounded-full bg-[var(--primary)]" />
          )}
          <span className={`${fit} font-medium`} title={entry.title}>
            {entry.title}
          </span>
        </span>
        {entry.body !== undefined && (
          <span className={`block ${fit} text-[var(--muted-foreground)]`} title={entry.body}>
            {entry.body}
          </span>
        )}
      </span>
      <span className="text-xs text-[var(--muted-foreground)]">{formatRelativeTime(entry.timestamp)}</span>
    </li>
  );
}

export function NotificationBell() {
  const notifications = useNotificationsStore((s) => s.notifications);
  const unread = useNotificationsStore((s) => s.unreadCount);
  const markAllRead = useNotificationsStore((s) => s.markAllRead);
  const clear = useNotificationsStore((s) => s.clear);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useDismiss(open, root, () => setOpen(false));

  const label = unread > 0 ? `Notifications, ${unread} unread` : 'Notifications';
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-label={label}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="relative px-1.5 hover:text-[var(--foreground)]"
      >
        <svg
          aria-hidden
          viewBox="0 0 24 24"
          className="h-3.5 w-3.5"
          fill="none"
          stroke="currentColor"
          strokeWidth="2"
        >
          <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9" />
          <path d="M10.3 21a1.94 1.94 0 0 0 3.4 0" />
        </svg>
        {unread > 0 && (
          <span
            data-testid="notification-badge"
            className="absolute -top-1 -right-1 flex h-3.5 min-w-3.5 items-center justify-center rounded-full bg-[var(--destructive)] px-0.5 text-[9px] leading-none text-[var(--destructive-foreground)]"
          >
            {badgeText(unread)}
          </span>
        )}
      </button>
      <span className="sr-only" aria-live="polite">
        {unread > 0 ? `${unread} unread notification${unread === 1 ? '' : 's'}` : ''}
      </span>
      {open && (
        <div
          role="dialog"
          aria-label="Notifications"
          className="absolute right-0 bottom-full z-50 mb-2 flex max-h-[400px] w-[320px] flex-col overflow-hidden rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] text-sm text-[var(--popover-foreground)] shadow-lg"
        >
          <div className="flex items-center gap-2 border-b border-[var(--border)] px-3 py-2">
            <span className="flex-1 font-semibold">Notifications</span>
            <button
              type="button"
              disabled={unread === 0}
              onClick={markAllRead}
              className="disabled:opacity-40"
            >
              Mark all read
            </button>
            <button
              type="button"
              disabled={notifications.length === 0}
              onClick={() => {
                clear();
                dismissToasts();
                setOpen(false);
              }}
              className="disabled:opacity-40"
            >
              Clear
            </button>
          </div>
          {notifications.length === 0 ? (
            <p className="px-3 py-6 text-center text-[var(--muted-foreground)]">No notifications</p>
          ) : (
            <ul className="overflow-y-auto">
              {notifications.map((n) => (
                <NotificationRow key={n.id} entry={n} />
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
