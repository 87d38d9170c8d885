// The open editor buffers, which one is active, and the state saved between
// runs (open files, active file, pins and cursors).
import { create } from 'zustand';
import type { CursorPosition, EditorStatePayload } from '../bridge';

export interface EditorBuffer {
  path: string;
  content: string;
  originalContent: string;
  dirty: boolean;
  /** 1-based line, 0-based offset in the line. */
  cursor: CursorPosition | null;
  pinned: boolean;
}

export interface EditorBuffersState {
  /** In opening order. */
  buffers: EditorBuffer[];
  activePath: string | null;
  serializeState(): EditorStatePayload;
  restoreState(payload: EditorStatePayload): void;
}

const emptyBuffer = (path: string): EditorBuffer => ({
  path,
  content: '',
  originalContent: '',
  dirty: false,
  cursor: null,
  pinned: false,
});

export const useEditorBuffersStore = create<EditorBuffersState>()((set, get) => ({
  buffers: [],
  activePath: null,

  serializeState() {
    const { buffers, activePath } = get();
    const cursors: EditorStatePayload['cursor_positions'] = {};
    for (const b of buffers) if (b.cursor !== null) cursors[b.path] = b.cursor;
    return {
      open_files: buffers.map((b) => b.path),
      active_file: activePath,
      cursor_positions: cursors,
      pinned_files: buffers.filter((b) => b.pinned).map((b) => b.path),
    };
  },

  // Buffers come back empty; each view fills in the disk text when it loads.
  restoreState(payload) {
    const pinned = new Set(payload.pinned_files);
    const buffers = [...new Set(payload.open_files)].map((path) => ({
      ...emptyBuffer(path),
      pinned: pinned.has(path),
      cursor: payload.cursor_positions[path] ?? null,
    }));
    const active = payload.active_file !== null && buffers.some((b) => b.path === payload.active_file);
    set({ buffers, activePath: active ? payload.active_file : (buffers[0]?.path ?? null) });
  },
}));
