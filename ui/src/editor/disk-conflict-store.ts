// The question asked when a save finds the file changed on disk since the
// buffer read it: overwrite it, reload it, or keep editing. Questions wait
// their turn, so Save All over several such files asks about each.
import { create } from 'zustand';
import { ChangedOnDiskError, useEditorBuffersStore } from './editor-buffers-store';

export type DiskConflictChoice = 'overwrite' | 'reload' | 'cancel';

interface Question {
  path: string;
  resolve(choice: DiskConflictChoice): void;
}

export interface DiskConflictState {
  /** The question shown; the dialog is open while it is set. */
  current: Question | null;
  waiting: Question[];
  request(path: string): Promise<DiskConflictChoice>;
  answer(choice: DiskConflictChoice): void;
}

export const useDiskConflictStore = create<DiskConflictState>((set, get) => ({
  current: null,
  waiting: [],
  request(path) {
    return new Promise<DiskConflictChoice>((resolve) => {
      const question = { path, resolve };
      set((s) => (s.current === null ? { current: question } : { waiting: [...s.waiting, question] }));
    });
  },
  answer(choice) {
    const { current, waiting } = get();
    set({ current: waiting[0] ?? null, waiting: waiting.slice(1) });
    current?.resolve(choice);
  },
}));

/**
 * Saves the buffer of `path`; when the file changed on disk since it was
 * read, asks first. Resolves false when the user kept editing instead, so
 * the buffer and its text stay as they were.
 */
export async function saveAsking(path: string): Promise<boolean> {
  const buffers = useEditorBuffersStore.getState();
  try {
    await buffers.saveBuffer(path);
    return true;
  } catch (e) {
    if (!(e instanceof ChangedOnDiskError)) throw e;
  }
  const choice = await useDiskConflictStore.getState().request(path);
  if (choice === 'overwrite') await buffers.saveBuffer(path, { overwrite: true });
  else if (choice === 'reload') await buffers.discardAndReload(path);
  return choice !== 'cancel';
}
