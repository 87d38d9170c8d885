// What the status bar reads of the git panel's store: the branch and its
// distance to the upstream.
import { useShallow } from 'zustand/react/shallow';
import { useGitStore } from '../git/git-store';

export function useGitBranch(): { branch: string | null; ahead: number; behind: number } {
  return useGitStore(useShallow((s) => ({ branch: s.branch, ahead: s.ahead, behind: s.behind })));
}
