// The in-app list of notifications (the bell). In memory only: every start
// begins with an empty list.
import { create } from 'zustand';

export type NotificationLevel = 'info' | 'success' | 'warning' | 'error';

export interface AppNotification {
  id: string;
  level: NotificationLevel;
  title: string;
  body?: string;
  actionKind?: 'update';
  /** Milliseconds since 1970. */
  timestamp: number;
  read: boolean;
}

/** Entries kept; older ones are dropped. */
export const kMaxNotifications = 100;

export interface NotificationsState {
  /** Newest first. */
  notifications: AppNotification[];
  unreadCount: number;
  /** Puts a new unread entry first and returns its id. */
  add(level: NotificationLevel, title: string, body?: string, actionKind?: 'update'): string;
  markRead(id: string): void;
  markAllRead(): void;
  clear(): void;
}

const countUnread = (list: AppNotification[]) => list.filter((n) => !n.read).length;

export const useNotificationsStore = create<NotificationsState>()((set) => ({
  notifications: [],
  unreadCount: 0,
  add(level, title, body, actionKind) {
    const entry: AppNotification = {
      id: crypto.randomUUID(),
      level,
      title,
      timestamp: Date.now(),
      read: false,
    };
    if (body !== undefined) entry.body = body;
    if (actionKind !== undefined) entry.actionKind = actionKind;
    set((s) => {
      const notifications = [entry, ...s.notifications].slice(0, kMaxNotifications);
      return { notifications, unreadCount: countUnread(notifications) };
    });
    return entry.id;
  },
  markRead(id) {
    set((s) => {
      const notifications = s.notifications.map((n) => (n.id === id && !n.read ? { ...n, read: true } : n));
      return { notifications, unreadCount: countUnread(notifications) };
    });
  },
  markAllRead() {
    set((s) => ({
      notifications: s.notifications.map((n) => (n.read ? n : { ...n, read: true })),
      unreadCount: 0,
    }));
  },
  clear() {
    set({ notifications: [], unreadCount: 0 });
  },
}));

/** "now", then whole minutes, hours or days: "5m", "1h", "3d". */
export function formatRelativeTime(timestamp: number, now: number = Date.now()): string {
  const seconds = Math.floor((now - timestamp) / 1000);
  if (seconds < 60) return 'now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}
