// Whether the workspace sidebar is shown, and how wide it is.
import { create } from 'zustand';

/** Width of a fresh sidebar, in CSS pixels. */
export const kDefaultSidebarWidth = 280;

export interface SidebarState {
  isOpen: boolean;
  /** Current width in CSS pixels; 0 while hidden. */
  width: number;
  lastExpandedWidth: number;
  setOpen(open: boolean): void;
  toggle(): void;
}

export const useSidebarStore = create<SidebarState>()((set, get) => ({
  isOpen: true,
  width: kDefaultSidebarWidth,
  lastExpandedWidth: kDefaultSidebarWidth,
  setOpen: (open) => set((s) => ({ isOpen: open, width: open ? s.lastExpandedWidth : 0 })),
  toggle: () => get().setOpen(!get().isOpen),
}));
