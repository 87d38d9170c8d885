// The editor buffers as the tabs and the quit road see them. The editor
// buffers take these over once they exist; until then nothing is dirty.

/** The paths of every dirty editor buffer, of all workspaces. */
export function listDirtyBufferPaths(): string[] {
  return [];
}

/** Closes the buffers of `paths` without saving them. */
export function closeBuffers(_paths: string[]): void {}
