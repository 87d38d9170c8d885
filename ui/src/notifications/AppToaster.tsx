// The one toaster of the window; its theme follows the theme setting.
import { Toaster } from 'sonner';
import { useSettingsStore } from '../settings/settings-store';
import { kToastDuration } from './notify';

export function AppToaster() {
  const theme = useSettingsStore((s) => s.theme);
  return (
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
  );
}
