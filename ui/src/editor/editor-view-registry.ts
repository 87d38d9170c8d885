// The live code-editor views, by split pane id or the whole-tab key.
import type { EditorView } from '@codemirror/view';

export const kWholeTabKey = '__whole_tab__';

const views = new Map<string, { view: EditorView; path: string }>();
// A file opened to be typed into: its view reads the file first, so the
// keyboard waits for the view that shows it.
let keyboardWanted: string | null = null;

export const editorViewRegistry = {
  register(key: string, view: EditorView, path: string): void {
    views.set(key, { view, path });
    if (keyboardWanted === path) {
      keyboardWanted = null;
      view.focus();
    }
  },
  /** Removes the entry only while it still holds `view`, when one is given. */
  unregister(key: string, view?: EditorView): void {
    if (view === undefined || views.get(key)?.view === view) views.delete(key);
  },
  getByPaneId(key: string): EditorView | undefined {
    return views.get(key)?.view;
  },
  /** The view of that split pane, else the workspace editor tab's view. */
  getFocused(paneId: string | null): EditorView | undefined {
    return ((paneId !== null ? views.get(paneId) : undefined) ?? views.get(kWholeTabKey))?.view;
  },
  /**
   * The keyboard goes to the view showing `path` once the page has drawn it:
   * a shown view takes it then, else the next view registered for it. Null
   * forgets an earlier wish.
   */
  focusWhenShown(path: string | null): void {
    keyboardWanted = path;
    if (path === null) return;
    requestAnimationFrame(() => {
      if (keyboardWanted !== path) return;
      for (const entry of views.values())
        if (entry.path === path && entry.view.dom.isConnected && entry.view.dom.offsetParent !== null) {
          keyboardWanted = null;
          entry.view.focus();
          return;
        }
    });
  },
  clear(): void {
    views.clear();
    keyboardWanted = null;
  },
};
