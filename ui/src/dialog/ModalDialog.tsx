// The frame of every modal dialog: a dimmed backdrop, the centred panel, and
// Escape or a press outside the panel closing it. The keyboard stays inside
// the panel while it is open and goes back where it was when it closes; with
// dialogs stacked, Escape closes only the one on top.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';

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

const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');

/** The open dialogs, the last one on top. */
const openDialogs: object[] = [];

// The element that had the keyboard before the latest move: a field with
// autoFocus takes it while the dialog mounts, before the dialog can look.
let focusedNow: Element | null = null;
let focusedBefore: Element | null = null;
if (typeof document !== 'undefined')
  document.addEventListener(
    'focusin',
    (e) => {
      focusedBefore = focusedNow;
      focusedNow = e.target instanceof Element ? e.target : null;
    },
    { capture: true },
  );

function focusables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(focusableSelector)];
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
  const backdrop = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    if (!open) return;
    const self = {};
    openDialogs.push(self);
    // A question asked from inside another dialog's action draws over it,
    // wherever it stands in the page.
    const depth = openDialogs.length - 1;
    if (depth > 0 && backdrop.current !== null)
      backdrop.current.style.zIndex = String((zIndex === 'z-40' ? 40 : 50) + depth);
    const root = panel.current;
    const active = document.activeElement;
    const returnTo = root !== null && root.contains(active) ? focusedBefore : active;
    const before = returnTo instanceof HTMLElement && returnTo !== document.body ? returnTo : null;
    // A field with autoFocus keeps the focus it took while mounting.
    if (root !== null && !root.contains(document.activeElement)) (focusables(root)[0] ?? root).focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || openDialogs.at(-1) !== self) return;
      e.stopPropagation();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      openDialogs.splice(openDialogs.indexOf(self), 1);
      if (before !== null && before.isConnected) before.focus();
    };
  }, [open, zIndex]);

  // A step that replaces the focused field leaves the keyboard on the body,
  // where it would reach nothing (or a terminal that grabs it): the panel keeps it.
  useEffect(() => {
    const active = document.activeElement;
    if (open && (active === null || active === document.body)) panel.current?.focus();
  });

  const trapTab = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'Tab' || panel.current === null) return;
    const list = focusables(panel.current);
    const first = list[0];
    const last = list.at(-1);
    if (first === undefined || last === undefined) {
      e.preventDefault();
      return;
    }
    const active = document.activeElement;
    if (e.shiftKey && (active === first || !panel.current.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !panel.current.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  };

  if (!open) return null;
  return (
    <div
      className={`fixed inset-0 ${zIndex} flex items-center justify-center bg-black/50`}
      ref={backdrop}
      onMouseDown={onClose}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        tabIndex={-1}
        {...panelProps}
        onMouseDown={(e) => e.stopPropagation()}
        onKeyDown={trapTab}
        className={`rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] p-5 text-sm text-[var(--popover-foreground)] shadow-xl outline-none ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
