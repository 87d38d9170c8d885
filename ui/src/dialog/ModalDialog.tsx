// The frame of every modal dialog: a dimmed backdrop, the centred panel, and
// Escape or a press outside the panel closing it.
import { useEffect, type ReactNode } from 'react';

export interface ModalDialogProps {
  open: boolean;
  onClose(): void;
  /** The accessible name, or the id of the element that holds it. */
  label?: string;
  labelledBy?: string;
  /** Width, height and any other classes of the panel. */
  className?: string;
  zIndex?: 'z-40' | 'z-50';
  /** Extra attributes of the panel, such as data attributes. */
  panelProps?: Record<`data-${string}`, string>;
  children: ReactNode;
}

export function ModalDialog({
  open,
  onClose,
  label,
  labelledBy,
  className = 'w-[420px]',
  zIndex = 'z-50',
  panelProps,
  children,
}: ModalDialogProps) {
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, onClose]);
  if (!open) return null;
  return (
    <div
      className={`fixed inset-0 ${zIndex} flex items-center justify-center bg-black/50`}
      onMouseDown={onClose}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        {...panelProps}
        onMouseDown={(e) => e.stopPropagation()}
        className={`rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] p-5 text-sm text-[var(--popover-foreground)] shadow-xl ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
