// The question asked before the first save of an HTML file that carries
// review comments: saving embeds the comment layer in the file.
import { create } from 'zustand';

export interface HtmlSaveConfirmState {
  /** The file being asked about; the dialog is open while it is set. */
  pendingPath: string | null;
  /** Files the user asked not to be reminded about, for the life of the interface. */
  acknowledged: ReadonlySet<string>;
  resolve: ((yes: boolean) => void) | null;
  request(path: string): Promise<boolean>;
  confirm(dontRemind: boolean): void;
  cancel(): void;
}

export const useHtmlSaveConfirmStore = create<HtmlSaveConfirmState>((set, get) => ({
  pendingPath: null,
  acknowledged: new Set(),
  resolve: null,
  request(path) {
    // A question still open is answered no; the new one takes its place.
    get().resolve?.(false);
    return new Promise<boolean>((resolve) => set({ pendingPath: path, resolve }));
  },
  confirm(dontRemind) {
    const { pendingPath, resolve, acknowledged } = get();
    set({
      pendingPath: null,
      resolve: null,
      acknowledged:
        dontRemind && pendingPath !== null ? new Set([...acknowledged, pendingPath]) : acknowledged,
    });
    resolve?.(true);
  },
  cancel() {
    const { resolve } = get();
    set({ pendingPath: null, resolve: null });
    resolve?.(false);
  },
}));

export function needsHtmlSaveConfirm(path: string, content: string): boolean {
  return (
    /\.html?$/i.test(path) &&
    content.includes('id="quor-comments"') &&
    !useHtmlSaveConfirmStore.getState().acknowledged.has(path)
  );
}
