// The command palette opened with Ctrl+K. Its list loads the first time it
// opens, so the start-up bundle does not carry it.
import { lazy, Suspense } from 'react';

const PaletteBody = lazy(() => import('./PaletteBody'));

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onToggleResourceMonitor?: () => void;
}

export function CommandPalette({ open, onOpenChange, onToggleResourceMonitor }: CommandPaletteProps) {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <PaletteBody onOpenChange={onOpenChange} onToggleResourceMonitor={onToggleResourceMonitor} />
    </Suspense>
  );
}
