// The open editor buffers: their unsaved text, which one is active, the
// recently active ones, and the state saved between runs (open files, active
// file, pins and cursors). Files are keyed by the path exactly as opened.
import { create } from 'zustand';
import { commandBindings, type CursorPosition, type EditorStatePayload } from '../bridge';
import { pendingEdits } from './pending-edits';
import { lastPathSegment } from '../app/path-name';
import { contentHash } from './content-hash';

/** write_file's answer when the file no longer holds what the buffer read. */
export const kChangedOnDisk = 'File changed on disk since it was read';

/** A save refused because another program changed the file since it was read. */
export class ChangedOnDiskError extends Error {}

export interface EditorBuffer {
  path: string;
  /** The last path segment, or the whole path when it has none. */
  name: string;
  content: string;
  /** The text last read from or written to disk. */
  originalContent: string;
  dirty: boolean;
  /** 1-based line, 0-based offset in the line. */
  cursor: CursorPosition | null;
  pinned: boolean;
  /** When this interface last wrote the file, in milliseconds since the epoch. */
  lastSelfWriteAt?: number;
}

/** How many previously active paths are remembered. */
export const kRecentPathsLimit = 20;

export interface EditorBuffersState {
  /** In opening order. */
  buffers: EditorBuffer[];
  activePath: string | null;
  /** Previously active paths, most recent first. */
  recentPaths: string[];
  anyDirty: boolean;
  openBuffer(path: string, text: string): void;
  /** Removes the buffer without asking, dirty or not. */
  closeBuffer(path: string): void;
  setActiveBuffer(path: string): void;
  updateContent(path: string, text: string): void;
  /** Takes `text` as the disk text of a clean buffer; a dirty one keeps its edits. */
  replaceCleanContent(path: string, text: string): void;
  setDirty(path: string, dirty: boolean): void;
  updateCursor(path: string, cursor: CursorPosition): void;
  togglePin(path: string): void;
  /**
   * Writes a dirty buffer, only while the file still holds the text last
   * read or written unless `overwrite`; rejects with the failure's text
   * (a ChangedOnDiskError when the file changed) and leaves it dirty.
   */
  saveBuffer(path: string, options?: { overwrite?: boolean }): Promise<void>;
  /** Re-reads a clean buffer from disk. */
  externalReload(path: string): Promise<void>;
  /** Re-reads the buffer from disk, dropping its unsaved edits. */
  discardAndReload(path: string): Promise<void>;
  /** With the dirty buffers' texts, which are kept outside the page. */
  serializeState(): EditorStatePayload;
  /** Returns how many kept unsaved texts came back. */
  restoreState(payload: EditorStatePayload): number;
  getBuffer(path: string): EditorBuffer | undefined;
}

export function bufferName(path: string): string {
  return lastPathSegment(path) || path;
}

const newBuffer = (path: string, text: string): EditorBuffer => ({
  path,
  name: bufferName(path),
  content: text,
  originalContent: text,
  dirty: false,
  cursor: null,
  pinned: false,
});

const withoutPath = (list: string[], path: string) => list.filter((p) => p !== path);

async function readDisk(path: string): Promise<string | null> {
  try {
    const answer = await commandBindings.readFile(path);
    if (answer.status === 'ok') return answer.data;
    console.error('[editor] externalReload readFile failed', path, answer.error);
  } catch (e) {
    console.error('[editor] externalReload readFile failed', path, e);
  }
  return null;
}

export const useEditorBuffersStore = create<EditorBuffersState>()((set, get) => {
  /** Applies `change` to the buffer of `path` and recomputes `anyDirty`; no buffer, no change. */
  const patch = (path: string, change: (b: EditorBuffer) => EditorBuffer | null) =>
    set((s) => {
      let changed = false;
      const buffers = s.buffers.map((b) => {
        if (b.path !== path) return b;
        const next = change(b);
        if (next === null || next === b) return b;
        changed = true;
        return next;
      });
      return changed ? { buffers, anyDirty: buffers.some((b) => b.dirty) } : s;
    });

  return {
    buffers: [],
    activePath: null,
    recentPaths: [],
    anyDirty: false,

    openBuffer(path, text) {
      set((s) => ({
        buffers: s.buffers.some((b) => b.path === path) ? s.buffers : [...s.buffers, newBuffer(path, text)],
        activePath: path,
        recentPaths: withoutPath(s.recentPaths, path),
      }));
    },

    closeBuffer(path) {
      set((s) => {
        if (!s.buffers.some((b) => b.path === path)) return s;
        const buffers = s.buffers.filter((b) => b.path !== path);
        let activePath = s.activePath;
        if (activePath === path) {
          const open = new Set(buffers.map((b) => b.path));
          activePath =
            buffers.find((b) => b.pinned)?.path ??
            s.recentPaths.find((p) => open.has(p)) ??
            buffers[0]?.path ??
            null;
        }
        return { buffers, activePath, anyDirty: buffers.some((b) => b.dirty) };
      });
    },

    setActiveBuffer(path) {
      set((s) => {
        if (!s.buffers.some((b) => b.path === path)) return s;
        const previous = s.activePath;
        const recentPaths =
          previous === null || previous === path
            ? s.recentPaths
            : [previous, ...withoutPath(s.recentPaths, previous)].slice(0, kRecentPathsLimit);
        return { activePath: path, recentPaths };
      });
    },

    updateContent(path, text) {
      patch(path, (b) =>
        b.content === text && b.dirty === (text !== b.originalContent)
          ? b
          : { ...b, content: text, dirty: text !== b.originalContent },
      );
    },

    replaceCleanContent(path, text) {
      patch(path, (b) =>
        b.dirty || (b.content === text && b.originalContent === text)
          ? b
          : { ...b, content: text, originalContent: text },
      );
    },

    setDirty(path, dirty) {
      patch(path, (b) => (b.dirty === dirty ? b : { ...b, dirty }));
    },

    updateCursor(path, cursor) {
      patch(path, (b) =>
        b.cursor !== null && b.cursor.line === cursor.line && b.cursor.ch === cursor.ch
          ? b
          : { ...b, cursor: { line: cursor.line, ch: cursor.ch } },
      );
    },

    togglePin(path) {
      patch(path, (b) => ({ ...b, pinned: !b.pinned }));
    },

    async saveBuffer(path, options) {
      pendingEdits.flush(path);
      const buffer = get().getBuffer(path);
      if (buffer === undefined || !buffer.dirty) return;
      const written = buffer.content;
      const expected = options?.overwrite === true ? null : contentHash(buffer.originalContent);
      patch(path, (b) => ({ ...b, lastSelfWriteAt: Date.now() }));
      const answer = await commandBindings.writeFile(path, written, expected);
      if (answer.status === 'error')
        throw answer.error === kChangedOnDisk
          ? new ChangedOnDiskError(answer.error)
          : new Error(answer.error);
      // Text typed while the write was under way stays unsaved.
      patch(path, (b) => ({
        ...b,
        originalContent: written,
        dirty: b.content !== written,
        lastSelfWriteAt: Date.now(),
      }));
    },

    async externalReload(path) {
      if (get().getBuffer(path) === undefined) return;
      const text = await readDisk(path);
      if (text !== null) get().replaceCleanContent(path, text);
    },

    async discardAndReload(path) {
      if (get().getBuffer(path) === undefined) return;
      const text = await readDisk(path);
      if (text === null) return;
      patch(path, (b) => ({ ...b, content: text, originalContent: text, dirty: false }));
    },

    serializeState() {
      const { buffers, activePath } = get();
      const cursors: EditorStatePayload['cursor_positions'] = {};
      for (const b of buffers) if (b.cursor !== null) cursors[b.path] = b.cursor;
      return {
        open_files: buffers.map((b) => b.path),
        active_file: activePath,
        cursor_positions: cursors,
        pinned_files: buffers.filter((b) => b.pinned).map((b) => b.path),
        unsaved_buffers: buffers
          .filter((b) => b.dirty && b.content !== b.originalContent)
          .map((b) => ({ path: b.path, content: b.content, original_content: b.originalContent })),
      };
    },

    // Buffers come back empty; each view fills in the disk text when it
    // loads. A kept unsaved text comes back as the buffer's unsaved edit of
    // the disk text it was made from, so a save still finds a file changed
    // since then.
    restoreState(payload) {
      const kept = payload.unsaved_buffers ?? [];
      // Nothing saved changes nothing, so nothing is saved back.
      if (payload.open_files.length === 0 && kept.length === 0) return 0;
      const store = get();
      for (const path of payload.open_files) store.openBuffer(path, '');
      for (const b of kept) store.openBuffer(b.path, '');
      const pinned = new Set(payload.pinned_files);
      const texts = new Map(kept.map((b) => [b.path, b]));
      set((s) => {
        const buffers = s.buffers.map((b) => {
          const cursor = payload.cursor_positions[b.path] ?? null;
          const text = texts.get(b.path);
          return {
            ...b,
            pinned: b.pinned || pinned.has(b.path),
            cursor: cursor === null ? b.cursor : { line: cursor.line, ch: cursor.ch },
            ...(text && {
              content: text.content,
              originalContent: text.original_content,
              dirty: text.content !== text.original_content,
            }),
          };
        });
        return { buffers, anyDirty: buffers.some((b) => b.dirty) };
      });
      if (payload.active_file !== null) get().setActiveBuffer(payload.active_file);
      return texts.size;
    },

    getBuffer(path) {
      return get().buffers.find((b) => b.path === path);
    },
  };
});
