// The settings dialog's mount point. Its pages come with the settings dialog
// work; until then it shows its frame and which page it opens on.
import { ModalDialog } from '../dialog/ModalDialog';

export interface SettingsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  initialPage: string;
}

export function SettingsDialog({ open, onOpenChange, initialPage }: SettingsDialogProps) {
  return (
    <ModalDialog
      open={open}
      onClose={() => onOpenChange(false)}
      label="Settings"
      zIndex="z-40"
      className="h-[480px] w-[720px]"
      panelProps={{ 'data-page': initialPage }}
    >
      <div className="flex items-center">
        <h2 className="flex-1 text-base font-semibold">Settings</h2>
        <button type="button" aria-label="Close" onClick={() => onOpenChange(false)}>
          ✕
        </button>
      </div>
    </ModalDialog>
  );
}
