// A popover drawn over everything, beside the element it belongs to, so the
// sidebar's scrolling sections do not clip it.
import { forwardRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

/** Room kept between a popover and the window's edge, in pixels. */
const kEdgePx = 8;

export interface FloatingProps {
  anchor: HTMLElement | null;
  /** Below the anchor, or beside it on its right. */
  place: 'below' | 'beside';
  widthPx: number;
  role: string;
  label?: string;
  className?: string;
  children: ReactNode;
}

export const Floating = forwardRef<HTMLDivElement, FloatingProps>(function Floating(
  { anchor, place, widthPx, role, label, className = '', children },
  ref,
) {
  const rect = anchor?.getBoundingClientRect();
  const wanted = rect === undefined ? 0 : place === 'below' ? rect.left : rect.right + 4;
  const left = Math.max(kEdgePx, Math.min(wanted, window.innerWidth - widthPx - kEdgePx));
  const top = rect === undefined ? 0 : place === 'below' ? rect.bottom + 4 : rect.top;
  return createPortal(
    <div
      ref={ref}
      role={role}
      aria-label={label}
      style={{ position: 'fixed', left, top, width: widthPx }}
      className={`z-50 rounded border border-[var(--border)] bg-[var(--popover)] p-2 text-xs text-[var(--popover-foreground)] shadow-lg ${className}`}
      onClick={(e) => e.stopPropagation()}
    >
      {children}
    </div>,
    document.body,
  );
});
