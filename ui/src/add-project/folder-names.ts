// Folder names the wizard derives from what the user typed or picked.

/** The folder a clone goes to by default: the URL path's last segment without ".git"; "" when there is none. */
export function defaultCloneFolder(repoUrl: string): string {
  let last: string;
  try {
    last = new URL(repoUrl).pathname.split('/').at(-1) ?? '';
  } catch {
    last = repoUrl.split('/').at(-1) ?? '';
  }
  return last.replace(/\.git$/i, '');
}
