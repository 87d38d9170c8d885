// The repository the git panel shows. The panel itself grows here; until it
// does, it reports no repository, so nothing that depends on one shows.
import { create } from 'zustand';

export interface GitState {
  /** The folder the panel looks at; null before a workspace was picked. */
  repoPath: string | null;
  /** Whether the panel found a repository at `repoPath`. */
  isRepo: boolean;
  setRepoPath(path: string | null): void;
}

export const useGitStore = create<GitState>()((set) => ({
  repoPath: null,
  isRepo: false,
  setRepoPath: (path) => set({ repoPath: path }),
}));
