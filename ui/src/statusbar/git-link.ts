// What the status bar reads of the git panel's store: the branch and its
// distance to the upstream. Until the panel keeps them, nothing shows.
import { useShallow } from 'zustand/react/shallow';
import { useGitStore, type GitState } from '../git/git-store';

interface BranchFields {
  branch?: string | null;
  ahead?: number;
  behind?: number;
}

export function useGitBranch(): { branch: string | null; ahead: number; behind: number } {
  return useGitStore(
    useShallow((s: GitState & BranchFields) => ({
      branch: s.branch ?? null,
      ahead: s.ahead ?? 0,
      behind: s.behind ?? 0,
    })),
  );
}
