// The terminal pane's shell-integration banner opens the same snippet dialog
// as the AI tab; it loads when first shown.
import { lazy, Suspense } from 'react';
import { terminalViewSlots, type ShellIntegrationSnippetDialogProps } from '../terminal/terminal-hooks';

const Dialog = lazy(() =>
  import('./ShellIntegrationSnippetDialog').then((m) => ({ default: m.ShellIntegrationSnippetDialog })),
);

function PaneSnippetDialog({ open, onClose }: ShellIntegrationSnippetDialogProps) {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <Dialog open onOpenChange={(o) => !o && onClose()} />
    </Suspense>
  );
}

export function registerSnippetSlot(): void {
  terminalViewSlots.ShellIntegrationSnippetDialog = PaneSnippetDialog;
}
