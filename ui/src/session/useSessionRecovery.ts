// The workspace area's share of the session: restore once, announce it once,
// and save on quit and as the layout changes for as long as the area is
// mounted.
import { useEffect, useState } from 'react';
import { withToast } from '../notifications/toasts';
import {
  installLayoutSaving,
  installQuitHandling,
  restoredText,
  restoreSessionOnce,
  takeRestoreToast,
} from './session';

export function useSessionRecovery(): { restoredCount: number } {
  const [restoredCount, setRestoredCount] = useState(0);
  useEffect(() => installQuitHandling(), []);
  useEffect(() => installLayoutSaving(), []);
  useEffect(() => {
    let live = true;
    void restoreSessionOnce().then((count) => {
      if (count === 0) return;
      if (live) setRestoredCount(count);
      if (takeRestoreToast(count)) withToast((toast) => toast.info(restoredText(count)));
    });
    return () => {
      live = false;
    };
  }, []);
  return { restoredCount };
}
