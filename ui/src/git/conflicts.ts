// How unmerged files and a stopped merge, rebase or cherry-pick are put to
// the user, in the git panel and in the file tree alike.
import { ownEntry } from '../app/own-entry';

/** The mark of a conflicted file, where others have A, M or D. */
export const kConflictMark = '!';

const kKinds: Record<string, string> = {
  'both-modified': 'both modified',
  'both-added': 'both added',
  'both-deleted': 'both deleted',
  'added-by-us': 'added by us',
  'added-by-them': 'added by them',
  'deleted-by-us': 'deleted by us',
  'deleted-by-them': 'deleted by them',
};

export function isConflictKind(kind: string): boolean {
  return ownEntry(kKinds, kind) !== undefined;
}

/** "Conflict: both modified"; a kind this build does not know still reads as a conflict. */
export function conflictTitle(kind: string): string {
  const words = ownEntry(kKinds, kind);
  return words === undefined ? 'Conflict' : `Conflict: ${words}`;
}

const kOperations: Record<string, string> = {
  merge: 'Merging',
  rebase: 'Rebasing',
  'cherry-pick': 'Cherry-picking',
  revert: 'Reverting',
  bisect: 'Bisecting',
  'apply-mailbox': 'Applying patches',
};

function files(n: number): string {
  return n === 1 ? '1 conflicted file' : `${n} conflicted files`;
}

/**
 * The line that says what the repository is in the middle of, with the
 * files left to resolve ("Merging: 2 unresolved files"); null when there is
 * nothing to say.
 */
export function operationLine(operation: string | null, unresolved: number): string | null {
  const label =
    operation === null ? undefined : (ownEntry(kOperations, operation) ?? 'Operation in progress');
  const count = unresolved === 1 ? '1 unresolved file' : `${unresolved} unresolved files`;
  if (label === undefined) return unresolved > 0 ? `Conflicts: ${count}` : null;
  return unresolved > 0 ? `${label}: ${count}` : label;
}

/** Why Commit is not offered while conflicts remain; the native commit refuses in the same words. */
export function commitBlockedReason(unresolved: number): string {
  return `Resolve ${files(unresolved)} before committing`;
}
