// Mount point of the watcher that reloads open files changed on disk; the
// watcher comes with the editor buffers work.
export function EditorReloadWatcher() {
  return null;
}
