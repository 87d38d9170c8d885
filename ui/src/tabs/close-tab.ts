// Closing a tab from the tab bar. The whole-tab editor holds buffers of every
// workspace, so closing it asks about the dirty ones first.
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { closeBuffers, listDirtyBufferPaths } from '../session/dirty-buffers';
import { useTabsStore } from './tabs-store';

export function closeTabFromBar(tabId: string): void {
  const store = useTabsStore.getState();
  const tab = store.tabs.find((t) => t.id === tabId);
  if (tab === undefined) return;
  if (tab.editorInfo === undefined) {
    store.removeTab(tabId);
    return;
  }
  const dirty = listDirtyBufferPaths();
  if (dirty.length === 0) {
    store.removeTab(tabId);
    return;
  }
  useCloseConfirmStore.getState().requestMany(dirty, () => {
    closeBuffers(dirty);
    useTabsStore.getState().removeTab(tabId);
  });
}
