// The update offer's dialog: its mount point in the frame. The dialog's
// content comes with the update notices work; until then it shows nothing.
export function UpdateDialog() {
  return null;
}
