// Mounted once at the root: loads the HTML-save question when one is asked.
import { lazy, Suspense } from 'react';
import { useHtmlSaveConfirmStore } from './html-save-confirm-store';

const HtmlSaveDialog = lazy(() => import('./HtmlSaveDialog'));

export function HtmlSaveGuard() {
  const asking = useHtmlSaveConfirmStore((s) => s.pendingPath !== null);
  return asking ? (
    <Suspense fallback={null}>
      <HtmlSaveDialog />
    </Suspense>
  ) : null;
}
