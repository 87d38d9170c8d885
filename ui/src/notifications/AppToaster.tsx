// The one toaster of the window; its theme follows the theme setting. It
// loads after the first screen with the toast library.
import { lazy, Suspense } from 'react';
import { useSettingsStore } from '../settings/settings-store';
import { kToastDuration } from './notify';
import { toastLibrary } from './toasts';

const Toaster = lazy(() => toastLibrary().then((m) => ({ default: m.Toaster })));

export function AppToaster() {
  const theme = useSettingsStore((s) => s.theme);
  return (
    <Suspense fallback={null}>
      <Toaster
        // "system" follows the operating system as the window does.
        theme={theme}
        position="bottom-center"
        // Above the status bar, not over it.
        offset={{ bottom: 36 }}
        // Over dialogs (a failure raised in one must be seen), under the
        // overlays the user types into at a terminal.
        style={{ zIndex: 55 }}
        duration={kToastDuration.default}
        // One above the other, each whole: a pile shows only the newest.
        expand
        closeButton
        toastOptions={{
          className: 'select-text',
          style: {
            background: 'var(--popover)',
            color: 'var(--popover-foreground)',
            border: '1px solid var(--border)',
            borderRadius: 'var(--radius)',
          },
        }}
      />
    </Suspense>
  );
}
