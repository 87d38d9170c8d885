// The git operations the command palette and the key bindings run.
import { useDiscardAllStore } from './DiscardAllConfirm';
import { useGitStore } from './git-store';

export interface GitOperations {
  gitCommit(): void;
  gitPush(): void;
  gitPull(): void;
  gitFetch(): void;
  gitStageAll(): void;
  gitUnstageAll(): void;
  gitCreateBranch(): void;
  gitSwitchBranch(): void;
  gitRenameBranch(): void;
  gitDiscardAll(): void;
  gitRefreshStatus(): void;
}

export function gitOperations(): GitOperations {
  const git = useGitStore.getState;
  return {
    gitCommit: () => void git().commit(),
    gitPush: () => void git().push(),
    gitPull: () => void git().pull(),
    gitFetch: () => void git().fetch(),
    gitStageAll: () => void git().stageAll(),
    gitUnstageAll: () => void git().unstageAll(),
    gitCreateBranch: () => git().setShowBranchCreate(true),
    gitSwitchBranch: () => git().setShowBranchSelector(true),
    // Renaming is done from a branch's row, so this only opens the selector.
    gitRenameBranch: () => git().setShowBranchSelector(true),
    // Asks first, naming the repository, the counts and that untracked files go.
    gitDiscardAll: () => {
      const repoPath = git().repoPath;
      if (repoPath !== null) useDiscardAllStore.getState().ask(repoPath);
    },
    gitRefreshStatus: () => void git().refreshStatus(),
  };
}
