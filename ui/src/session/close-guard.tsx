// Drives the unsaved-changes dialog from the close-confirm store: each new
// request opens it once; "Save All" saves every listed buffer and proceeds
// only when all saves succeeded.
import { useCallback, useEffect, useRef, useState } from 'react';
import { notify } from '../notifications/notify';
import { useCloseConfirmStore, type ProceedAction } from './close-confirm-store';
import { closeBuffers, saveBuffer, SaveCancelled } from './dirty-buffers';
import { UnsavedChangesDialog } from './UnsavedChangesDialog';
import { lastPathSegment } from '../app/path-name';
import { failureText } from '../notifications/failure-text';

interface Shown {
  paths: string[];
  proceed: ProceedAction;
}

const fileName = (path: string) => lastPathSegment(path) || path;

export function CloseGuard() {
  const [shown, setShown] = useState<Shown | null>(null);
  const shownKey = useRef<string | null>(null);

  useEffect(() => {
    const onChange = (state: ReturnType<typeof useCloseConfirmStore.getState>) => {
      if (state.pendingPaths.length === 0) {
        shownKey.current = null;
        return;
      }
      const key = state.pendingPaths.join('\0');
      if (key === shownKey.current) return;
      shownKey.current = key;
      const paths = state.pendingPaths;
      const onProceed = state.onProceed;
      setShown({ paths, proceed: onProceed ?? (() => closeBuffers(paths)) });
    };
    onChange(useCloseConfirmStore.getState());
    return useCloseConfirmStore.subscribe(onChange);
  }, []);

  const finish = useCallback(async (entry: Shown) => {
    setShown(null);
    try {
      await entry.proceed();
    } finally {
      useCloseConfirmStore.getState().clear();
    }
  }, []);

  const onSaveAll = useCallback(async () => {
    if (shown === null) return;
    const results = await Promise.allSettled(shown.paths.map((p) => saveBuffer(p)));
    let failed = false;
    results.forEach((r, i) => {
      if (r.status === 'fulfilled') return;
      failed = true;
      if (r.reason instanceof SaveCancelled) return;
      const reason = failureText(r.reason);
      notify('error', 'Failed to save ' + fileName(shown.paths[i] ?? ''), reason);
    });
    if (!failed) await finish(shown);
  }, [shown, finish]);

  const onDiscardAll = useCallback(() => {
    if (shown !== null) void finish(shown);
  }, [shown, finish]);

  const onCancel = useCallback(() => {
    setShown(null);
    useCloseConfirmStore.getState().clear();
  }, []);

  return (
    <UnsavedChangesDialog
      open={shown !== null}
      dirtyPaths={shown?.paths ?? []}
      onSaveAll={() => void onSaveAll()}
      onDiscardAll={onDiscardAll}
      onCancel={onCancel}
    />
  );
}
