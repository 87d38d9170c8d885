// The update offer's dialog. It exists while an update is pending; its
// panel loads the first time it opens.
import { lazy, Suspense } from 'react';
import { useUpdateStore } from './update-store';

const UpdateDialogPanel = lazy(() => import('./UpdateDialogPanel'));

export interface UpdateDialogProps {
  /** Another question is on screen; the offer shows once it is answered. */
  held?: boolean;
}

export function UpdateDialog({ held = false }: UpdateDialogProps) {
  const pending = useUpdateStore((s) => s.pending);
  const open = useUpdateStore((s) => s.modalOpen);
  if (pending === null || !open || held) return null;
  return (
    <Suspense fallback={null}>
      <UpdateDialogPanel version={pending.version} />
    </Suspense>
  );
}
