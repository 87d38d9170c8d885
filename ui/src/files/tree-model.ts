// The file tree's data, derived from one listing: tree paths ("src/",
// "src/a.ts"), each one's absolute path, the folders, the children of each
// folder and the git marks. Pure, so it is tested without a DOM.
import type { FileTreeEntry } from '../bridge';
import { lastPathSegment } from '../app/path-name';
import { ownEntry } from '../app/own-entry';
import { conflictTitle, isConflictKind } from '../git/conflicts';

export type TreeGitStatus = 'added' | 'conflicted' | 'deleted' | 'modified' | 'renamed' | 'untracked';

/** The id of the invisible root item: the project folder itself. */
export const kTreeRoot = '';

export interface TreeModel {
  /** Every tree path in listing order; folders end with "/". */
  paths: string[];
  absolute: Map<string, string>;
  folders: Set<string>;
  /** Folder tree path (kTreeRoot for the top) to its children: folders first, then by name. */
  children: Map<string, string[]>;
  gitStatus: Map<string, TreeGitStatus>;
  /** What each conflicted file's mark says under the pointer ("Conflict: both modified"). */
  conflictTitles: Map<string, string>;
  /** Tree paths of entries whose name on disk is not UTF-8: shown, never acted on. */
  nonUtf8: Set<string>;
}

const kGitStatus: Record<string, TreeGitStatus> = {
  added: 'added',
  // "new" is git's word for a file only in the working tree: nothing staged yet.
  new: 'untracked',
  'staged-new': 'added',
  deleted: 'deleted',
  modified: 'modified',
  'staged-modified': 'modified',
  renamed: 'renamed',
  untracked: 'untracked',
  // A folder that holds an unmerged file; the file itself comes as its conflict's kind.
  conflicted: 'conflicted',
};

export function treeGitStatus(status: string | null): TreeGitStatus | undefined {
  if (status === null) return undefined;
  return isConflictKind(status) ? 'conflicted' : ownEntry(kGitStatus, status);
}

function conflictTitleOf(status: string | null): string | undefined {
  if (status === 'conflicted') return 'Holds conflicted files';
  return status !== null && isConflictKind(status) ? conflictTitle(status) : undefined;
}

export function treePathOf(entry: FileTreeEntry): string {
  const path = entry.relative_path.replace(/\\/g, '/').replace(/^\/+/, '');
  return entry.is_dir ? path.replace(/\/*$/, '/') : path;
}

/** The folder that holds a tree path, as a tree path ("" at the top). */
export function parentOf(treePath: string): string {
  const bare = treePath.endsWith('/') ? treePath.slice(0, -1) : treePath;
  const cut = bare.lastIndexOf('/');
  return cut < 0 ? kTreeRoot : bare.slice(0, cut + 1);
}

// Unicode's default order, named: the page's default locale follows the
// process's, and under C or C.UTF-8 that is POSIX order (capitals first).
const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

export function buildTreeModel(entries: FileTreeEntry[]): TreeModel {
  const paths: string[] = [];
  const absolute = new Map<string, string>();
  const folders = new Set<string>();
  const children = new Map<string, string[]>([[kTreeRoot, []]]);
  const gitStatus = new Map<string, TreeGitStatus>();
  const conflictTitles = new Map<string, string>();
  const nonUtf8 = new Set<string>();
  for (const entry of entries) {
    const path = treePathOf(entry);
    if (path === '' || path === '/') continue;
    const known = absolute.has(path);
    // A name that is not UTF-8 is shown as its lookalike is: the real one keeps the row.
    if (known && (entry.non_utf8 || !nonUtf8.has(path))) continue;
    if (!known) paths.push(path);
    absolute.set(path, entry.path);
    if (entry.non_utf8) nonUtf8.add(path);
    else nonUtf8.delete(path);
    if (entry.is_dir) {
      folders.add(path);
      if (!children.has(path)) children.set(path, []);
    }
    const status = treeGitStatus(entry.git_status);
    if (status !== undefined) gitStatus.set(path, status);
    const title = conflictTitleOf(entry.git_status);
    if (title !== undefined) conflictTitles.set(path, title);
  }
  // A listing may name a file whose folder it left out: the folder is made up.
  const ensureFolder = (folder: string): void => {
    if (children.has(folder)) return;
    children.set(folder, []);
    folders.add(folder);
    const parent = parentOf(folder);
    ensureFolder(parent);
    children.get(parent)!.push(folder);
  };
  for (const path of paths) {
    const parent = parentOf(path);
    ensureFolder(parent);
    children.get(parent)!.push(path);
  }
  for (const list of children.values())
    list.sort((a, b) => {
      const fa = a.endsWith('/');
      const fb = b.endsWith('/');
      if (fa !== fb) return fa ? -1 : 1;
      const na = lastPathSegment(a);
      const nb = lastPathSegment(b);
      // Names equal to the collator (readme, README) keep one order still.
      return collator.compare(na, nb) || (na < nb ? -1 : na > nb ? 1 : 0);
    });
  return { paths, absolute, folders, children, gitStatus, conflictTitles, nonUtf8 };
}

/** Whether `next` names other paths than `prev`: then the tree's paths are replaced. */
export function pathListChanged(prev: readonly string[], next: readonly string[]): boolean {
  if (prev.length !== next.length) return true;
  const seen = new Set(prev);
  return next.some((p) => !seen.has(p));
}
