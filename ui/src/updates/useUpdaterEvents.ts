// Tells the native side the interface is ready for update checks and listens
// for offers and failures while the App is mounted.
import { useEffect } from 'react';
import { invoke, listen, type UpdateInfo } from '../bridge';
import { useNotificationsStore } from '../notifications/notifications-store';
import { notify } from '../notifications/notify';
import { useUpdateStore } from './update-store';

// Failures already said through "update-error": a failed install is also
// the call's error, which must not be said a second time.
const announcedErrors = new Set<string>();

/** Whether `text` came as "update-error" already; forgets it either way. */
export function takeAnnouncedUpdateError(text: string): boolean {
  return announcedErrors.delete(text);
}

/** Opens the offer, and adds its entry to the list unless one is there already. */
export function offerUpdate(info: UpdateInfo): void {
  useUpdateStore.getState().setPending(info);
  const notifications = useNotificationsStore.getState();
  if (notifications.notifications.some((entry) => entry.actionKind === 'update')) return;
  notifications.add(
    'info',
    `Quorvane ${info.version} is available`,
    'Click to install the update.',
    'update',
  );
}

export function useUpdaterEvents(): void {
  useEffect(() => {
    let mounted = true;
    const unlisteners: (() => void)[] = [];
    const keep = (unlisten: () => void) => {
      if (mounted) unlisteners.push(unlisten);
      else unlisten();
    };
    (async () => {
      keep(await listen<UpdateInfo>('update-available', (e) => offerUpdate(e.payload)));
      keep(
        await listen<unknown>('update-error', (e) => {
          announcedErrors.add(String(e.payload));
          notify('error', 'Update failed', String(e.payload));
        }),
      );
      if (!mounted) return;
      await invoke('updater_ready');
      const pending = await invoke<UpdateInfo | null>('get_pending_update');
      if (pending !== null && pending !== undefined && mounted) offerUpdate(pending);
    })().catch((e: unknown) => console.warn('[updater] init failed', e));
    return () => {
      mounted = false;
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
  }, []);
}
