// The one way to report an outcome to the user: an entry in the list, a
// toast, the sound and, while the window is in the background, an
// operating-system notification.
import { invoke } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { useNotificationsStore, type NotificationLevel } from './notifications-store';
import { playNotificationSound } from './sound';
import { withToast } from './toasts';

/**
 * How long a toast stays, in milliseconds. Errors stay longest but go too:
 * one that stayed would cover the bottom of the terminal for good.
 */
export const kToastDuration = { error: 8000, warning: 6000, default: 4000 } as const;

export { failureText } from './failure-text';

/** Takes every toast off the screen (the list keeps its entries). */
export function dismissToasts(): void {
  withToast((toast) => toast.dismiss());
}

export function showToast(level: NotificationLevel, title: string, body?: string): void {
  const options = { description: body, duration: toastDuration(level) };
  withToast((toast) => {
    if (level === 'error') toast.error(title, options);
    else if (level === 'success') toast.success(title, options);
    else if (level === 'warning') toast.warning(title, options);
    else toast.info(title, options);
  });
}

export function toastDuration(level: NotificationLevel): number {
  if (level === 'error') return kToastDuration.error;
  if (level === 'warning') return kToastDuration.warning;
  return kToastDuration.default;
}

export function notify(level: NotificationLevel, title: string, body?: string): void {
  useNotificationsStore.getState().add(level, title, body);
  showToast(level, title, body);
  const { notificationSoundsMuted, notificationVolume } = useSettingsStore.getState();
  playNotificationSound(notificationSoundsMuted, notificationVolume);
  if (!document.hasFocus()) void showSystemNotification(title, body ?? '');
}

async function permissionGranted(): Promise<boolean> {
  if (Notification.permission === 'granted') return true;
  if (Notification.permission === 'default') {
    const granted = await invoke<boolean>('plugin:notification|is_permission_granted').catch(() => false);
    if (granted === true) return true;
  }
  return (await Notification.requestPermission()) === 'granted';
}

/** Shows the notification when permission is (or becomes) granted; every failure is ignored. */
export async function showSystemNotification(title: string, body: string): Promise<void> {
  try {
    if (typeof Notification === 'undefined') return;
    if (!(await permissionGranted())) return;
    new Notification(title, { body });
  } catch {
    // Without operating-system notifications the toast and the list still tell.
  }
}
