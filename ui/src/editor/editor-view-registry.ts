// The live code-editor views, by split pane id or the whole-tab key.
import type { EditorView } from '@codemirror/view';

export const kWholeTabKey = '__whole_tab__';

const views = new Map<string, EditorView>();

export const editorViewRegistry = {
  register(key: string, view: EditorView): void {
    views.set(key, view);
  },
  /** Removes the entry only while it still holds `view`, when one is given. */
  unregister(key: string, view?: EditorView): void {
    if (view === undefined || views.get(key) === view) views.delete(key);
  },
  getByPaneId(key: string): EditorView | undefined {
    return views.get(key);
  },
  /** The view of that split pane, else the workspace editor tab's view. */
  getFocused(paneId: string | null): EditorView | undefined {
    return (paneId !== null ? views.get(paneId) : undefined) ?? views.get(kWholeTabKey);
  },
  clear(): void {
    views.clear();
  },
};
