// The update offer's dialog. It exists while an update is pending; its
// panel loads the first time it opens.
import { lazy, Suspense } from 'react';
import { useUpdateStore } from './update-store';

const UpdateDialogPanel = lazy(() => import('./UpdateDialogPanel'));

export function UpdateDialog() {
  const pending = useUpdateStore((s) => s.pending);
  const open = useUpdateStore((s) => s.modalOpen);
  if (pending === null || !open) return null;
  return (
    <Suspense fallback={null}>
      <UpdateDialogPanel version={pending.version} />
    </Suspense>
  );
}
