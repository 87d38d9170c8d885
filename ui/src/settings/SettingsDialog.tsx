// The settings dialog's frame. Its tabs and panes load the first time the
// dialog opens, so the start-up bundle does not carry them.
import { lazy, Suspense } from 'react';
import type { SettingsTabId } from './settings-tabs';

const SettingsPanel = lazy(() => import('./SettingsPanel'));

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The tab the dialog starts on each time it opens; "general" when not given. */
  initialTab?: SettingsTabId;
}

export function SettingsDialog({ open, onOpenChange, initialTab = 'general' }: SettingsDialogProps) {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <SettingsPanel onOpenChange={onOpenChange} initialTab={initialTab} />
    </Suspense>
  );
}
