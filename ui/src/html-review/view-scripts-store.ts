// The files whose own scripts the user let run in the View mode, for the
// life of the interface: a reload of the interface (the way out of a page
// that stopped answering) starts with every file's scripts blocked again.
import { create } from 'zustand';

export interface ViewScriptsState {
  allowed: ReadonlySet<string>;
  setAllowed(path: string, allowed: boolean): void;
}

export const useViewScriptsStore = create<ViewScriptsState>((set) => ({
  allowed: new Set(),
  setAllowed(path, allowed) {
    set((s) => {
      if (s.allowed.has(path) === allowed) return s;
      const next = new Set(s.allowed);
      if (allowed) next.add(path);
      else next.delete(path);
      return { allowed: next };
    });
  },
}));
