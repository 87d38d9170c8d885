// The editor panes' side of the tabs: which file each editor pane shows and
// which was focused last. The editor-panes store takes this over once the
// editors exist; until then an editor pane only remembers its file.
const shown = new Map<string, string | null>();
let lastFocused: string | null = null;

export const editorPanesLink = {
  /** Creates the editor pane `paneId` showing `path` (or nothing). */
  open(paneId: string, path: string | null): void {
    shown.set(paneId, path);
  },
  close(paneId: string): void {
    shown.delete(paneId);
    if (lastFocused === paneId) lastFocused = null;
  },
  focused(paneId: string | null): void {
    if (paneId !== null && shown.has(paneId)) lastFocused = paneId;
  },
  /** The file editor pane `paneId` shows, or null. */
  pathOf(paneId: string): string | null {
    return shown.get(paneId) ?? null;
  },
  /** The editor buffers' active file, for a new editor pane. */
  activeFile(): string | null {
    return lastFocused === null ? null : (shown.get(lastFocused) ?? null);
  },
  reset(): void {
    shown.clear();
    lastFocused = null;
  },
};
