// The editor panes' side of the tabs: which file each editor pane shows and
// which was focused last, kept by the editor-panes store.
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useEditorPanesStore } from '../editor/editor-panes-store';

export const editorPanesLink = {
  /** Creates the editor pane `paneId` showing `path` (or nothing). */
  open(paneId: string, path: string | null): void {
    useEditorPanesStore.getState().createPane(paneId, path);
  },
  close(paneId: string): void {
    useEditorPanesStore.getState().removePane(paneId);
  },
  focused(paneId: string | null): void {
    if (paneId !== null) useEditorPanesStore.getState().markFocused(paneId);
  },
  /** The file editor pane `paneId` shows, or null. */
  pathOf(paneId: string): string | null {
    return useEditorPanesStore.getState().getActivePath(paneId);
  },
  /** The editor buffers' active file, for a new editor pane. */
  activeFile(): string | null {
    return useEditorBuffersStore.getState().activePath;
  },
  reset(): void {
    useEditorPanesStore.setState({ panes: {}, lastFocusedEditorPaneId: null });
  },
};
