// The working state of the one repository the git panel shows, and the git
// operations of the interface. Nothing here is persisted.
//
// Operations whose outcome the user would otherwise have to guess at (push,
// pull, fetch, branch changes, discards) report it through notify, failures
// with git's own text; the refresh that follows shows the actual state.
import { create } from 'zustand';
import { analytics } from '../analytics/analytics';
import { latestRequest } from '../app/latest-request';
import {
  commandBindings,
  type BranchInfo,
  type ChangedFileInfo,
  type ConflictedFile,
  type PrStatusInfo,
} from '../bridge';
import { commitBlockedReason } from './conflicts';
import { notify } from '../notifications/notify';
import { failureText } from '../notifications/notify';

export type { BranchInfo, ChangedFileInfo, ConflictedFile, PrStatusInfo };

/** What a discard asks the user before it runs. */
/** A file's discard waiting for the user's yes; discarding everything asks through the palette's dialog. */
export interface DiscardRequest {
  path: string;
  untracked: boolean;
}

export interface GitState {
  /** The folder the panel looks at; null while no project is selected. */
  repoPath: string | null;
  branch: string | null;
  isDetached: boolean;
  staged: ChangedFileInfo[];
  unstaged: ChangedFileInfo[];
  /** Unmerged files; each is also in `unstaged`. Commit waits until none is left. */
  conflicts: ConflictedFile[];
  /** What the repository is stopped in the middle of ("merge", "rebase", ...); null for nothing. */
  operation: string | null;
  ahead: number;
  behind: number;
  hasUpstream: boolean;
  prStatus: PrStatusInfo | null;
  branches: BranchInfo[];
  isLoading: boolean;
  /** Why the last status read of the shown folder failed (a deleted folder, say); null after a good one. */
  statusError: string | null;
  /** Counts the status answers taken for the shown folder, so views of its files know to read them again. */
  revision: number;
  commitMessage: string;
  isGitRepo: boolean;
  showBranchSelector: boolean;
  showBranchCreate: boolean;
  /** The discard waiting for the user's answer, if any. */
  pendingDiscard: DiscardRequest | null;

  /** Shows another folder: its state is read anew, and nothing of the one before stays. The same folder again changes nothing. */
  setRepoPath(path: string | null): void;
  refreshStatus(): Promise<void>;
  /** After a change on disk: the native status cache may hold the state from before it. */
  refreshStatusAfterChange(): Promise<void>;
  refreshBranches(): Promise<void>;
  refreshPrStatus(): Promise<void>;
  stageFile(path: string): Promise<void>;
  unstageFile(path: string): Promise<void>;
  stageHunk(path: string, hunkIndex: number): Promise<void>;
  stageAll(): Promise<void>;
  unstageAll(): Promise<void>;
  commit(): Promise<boolean>;
  /** Asks first; the discard runs only from `confirmDiscard`. */
  discardFile(path: string): void;
  confirmDiscard(): Promise<void>;
  cancelDiscard(): void;
  push(): Promise<void>;
  pull(): Promise<void>;
  fetch(): Promise<void>;
  switchBranch(name: string): Promise<void>;
  createBranch(name: string): Promise<void>;
  renameBranch(oldName: string, newName: string): Promise<void>;
  deleteBranch(name: string): Promise<void>;
  setCommitMessage(message: string): void;
  setShowBranchSelector(show: boolean): void;
  setShowBranchCreate(show: boolean): void;
}

const kInitial = {
  repoPath: null,
  branch: null,
  isDetached: false,
  staged: [],
  unstaged: [],
  conflicts: [],
  operation: null,
  ahead: 0,
  behind: 0,
  hasUpstream: false,
  prStatus: null,
  branches: [],
  isLoading: false,
  statusError: null,
  isGitRepo: false,
  pendingDiscard: null,
} satisfies Partial<GitState>;

type Answer<T> = { status: 'ok'; data: T } | { status: 'error'; error: string };

/** Runs a command, turning a thrown failure into an error answer like any other. */
async function run<T>(call: () => Promise<Answer<T>>): Promise<Answer<T>> {
  try {
    return await call();
  } catch (e) {
    return { status: 'error', error: failureText(e) };
  }
}

/** Reports an operation's outcome; git's output or error text is the body. */
function report(answer: Answer<unknown>, success: string, failure: string): boolean {
  if (answer.status === 'ok') {
    const out = typeof answer.data === 'string' ? answer.data.trim() : '';
    notify('success', success, out === '' ? undefined : out);
    return true;
  }
  notify('error', failure, answer.error);
  return false;
}

/** Staged changes, or a merge: its result may equal HEAD and still needs its commit. */
export function hasSomethingToCommit(state: Pick<GitState, 'staged' | 'operation'>): boolean {
  return state.staged.length > 0 || state.operation === 'merge';
}

export const useGitStore = create<GitState>()((set, get) => {
  // Status, branch and pull-request reads overlap (file changes, operations,
  // a pane's command end): only the newest of each kind lands, and a change
  // of folder makes every one in flight stale.
  const requests = latestRequest<'status' | 'branches' | 'pr'>();

  const simple =
    (label: string, call: (repo: string, path: string) => Promise<Answer<unknown>>) =>
    async (path: string) => {
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => call(repo, path));
      if (answer.status === 'ok') await get().refreshStatus();
      else console.warn(`[git] Failed to ${label}:`, answer.error);
    };

  const whole =
    (label: string, action: string, call: (repo: string) => Promise<Answer<unknown>>) => async () => {
      analytics.track('git_action', { action });
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => call(repo));
      if (answer.status === 'ok') await get().refreshStatus();
      else console.warn(`[git] Failed to ${label}:`, answer.error);
    };

  const refreshAfterBranchChange = async () => {
    await Promise.all([get().refreshStatus(), get().refreshBranches()]);
  };

  return {
    ...kInitial,
    revision: 0,
    commitMessage: '',
    showBranchSelector: false,
    showBranchCreate: false,

    setRepoPath: (path) => {
      if (path === get().repoPath) return;
      // Nothing of the folder shown before may stay on screen or be acted on.
      requests.drop();
      set({ ...kInitial, revision: get().revision + 1 });
      if (path === null) return;
      set({ repoPath: path, isLoading: true });
      void get().refreshStatus();
      void get().refreshBranches();
      void get().refreshPrStatus();
    },

    refreshStatus: async () => {
      const repo = get().repoPath;
      if (repo === null) return;
      const isLatest = requests.begin('status');
      const answer = await run(() => commandBindings.getChangesStatus(repo));
      if (!isLatest()) return;
      const before = get().branch;
      if (answer.status !== 'ok') {
        console.warn('[git] Failed to refresh status:', answer.error);
        // The lists and the branch were the folder's state before the failure: they go.
        set({ ...kInitial, repoPath: repo, statusError: answer.error, revision: get().revision + 1 });
        return;
      }
      const s = answer.data;
      const branch = s.branch === '' ? null : s.branch;
      set({
        statusError: null,
        revision: get().revision + 1,
        branch,
        isDetached: s.is_detached,
        staged: s.staged,
        unstaged: s.unstaged,
        conflicts: s.conflicts,
        operation: s.operation,
        ahead: s.ahead,
        behind: s.behind,
        hasUpstream: s.has_upstream,
        isGitRepo: s.is_git_repo,
        isLoading: false,
      });
      if (before !== null && branch !== before) void get().refreshPrStatus();
    },

    refreshStatusAfterChange: async () => {
      const repo = get().repoPath;
      if (repo === null) return;
      await run(() => commandBindings.gitClearStatusCache(repo));
      await get().refreshStatus();
    },

    refreshBranches: async () => {
      const repo = get().repoPath;
      if (repo === null) return;
      const isLatest = requests.begin('branches');
      const answer = await run(() => commandBindings.gitListBranches(repo));
      if (!isLatest()) return;
      if (answer.status === 'ok') set({ branches: answer.data });
      else console.warn('[git] Failed to refresh branches:', answer.error);
    },

    refreshPrStatus: async () => {
      const repo = get().repoPath;
      if (repo === null) return;
      const isLatest = requests.begin('pr');
      const answer = await run(() => commandBindings.gitGetPrStatus(repo));
      // The pull request is an extra: without the command-line tool, or on
      // any failure, the panel simply shows none.
      if (isLatest() && answer.status === 'ok') set({ prStatus: answer.data });
    },

    stageFile: simple('stage file', (repo, path) => commandBindings.gitStageFile(repo, path)),
    unstageFile: simple('unstage file', (repo, path) => commandBindings.gitUnstageFile(repo, path)),
    stageHunk: async (path, hunkIndex) => {
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => commandBindings.gitStageHunk(repo, path, hunkIndex));
      if (answer.status === 'ok') await get().refreshStatus();
      else notify('error', 'Could not stage the hunk', answer.error);
    },
    stageAll: whole('stage all', 'stage_all', (repo) => commandBindings.gitStageAll(repo)),
    unstageAll: whole('unstage all', 'unstage_all', (repo) => commandBindings.gitUnstageAll(repo)),

    commit: async () => {
      const { repoPath: repo, commitMessage, conflicts } = get();
      if (repo === null || commitMessage.trim() === '') return false;
      if (conflicts.length > 0) {
        // The palette and the keys reach here with the panel out of sight.
        notify('error', 'Commit failed', commitBlockedReason(conflicts.length));
        return false;
      }
      if (!hasSomethingToCommit(get())) return false;
      const answer = await run(() => commandBindings.gitCommit(repo, commitMessage));
      if (answer.status !== 'ok') {
        console.warn('[git] Failed to commit:', answer.error);
        notify('error', 'Commit failed', answer.error);
        return false;
      }
      analytics.track('git_action', { action: 'commit' });
      set({ commitMessage: '' });
      await get().refreshStatus();
      await get().refreshBranches();
      return true;
    },

    discardFile: (path) => {
      if (get().repoPath === null) return;
      const untracked = get().unstaged.some((f) => f.path === path && f.status === 'added');
      set({ pendingDiscard: { path, untracked } });
    },
    cancelDiscard: () => set({ pendingDiscard: null }),
    confirmDiscard: async () => {
      const { repoPath: repo, pendingDiscard: request } = get();
      set({ pendingDiscard: null });
      if (repo === null || request === null) return;
      const answer = await run(() => commandBindings.gitDiscardFile(repo, request.path));
      if (answer.status !== 'ok') console.warn('[git] Failed to discard file:', answer.error);
      report(answer, `Discarded changes to '${request.path}'`, 'Discard failed');
      await get().refreshStatus();
    },

    push: async () => {
      const { repoPath: repo, hasUpstream } = get();
      if (repo === null) return;
      const answer = await run(() => commandBindings.gitPush(repo, !hasUpstream));
      report(answer, hasUpstream ? 'Pushed' : 'Branch published', 'Push failed');
      await get().refreshStatus();
    },
    pull: async () => {
      const repo = get().repoPath;
      if (repo === null) return;
      report(await run(() => commandBindings.gitPull(repo)), 'Pulled', 'Pull failed');
      await get().refreshStatus();
    },
    fetch: async () => {
      const repo = get().repoPath;
      if (repo === null) return;
      report(await run(() => commandBindings.gitFetch(repo)), 'Fetched', 'Fetch failed');
      await get().refreshStatus();
    },

    switchBranch: async (name) => {
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => commandBindings.gitSwitchBranch(repo, name));
      report(answer, `Switched to '${name}'`, `Could not switch to '${name}'`);
      await refreshAfterBranchChange();
    },
    createBranch: async (name) => {
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => commandBindings.gitCreateBranch(repo, name));
      report(answer, `Created branch '${name}'`, `Could not create branch '${name}'`);
      await refreshAfterBranchChange();
    },
    renameBranch: async (oldName, newName) => {
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => commandBindings.gitRenameBranch(repo, oldName, newName));
      report(answer, `Renamed '${oldName}' to '${newName}'`, `Could not rename '${oldName}'`);
      await refreshAfterBranchChange();
    },
    deleteBranch: async (name) => {
      const repo = get().repoPath;
      if (repo === null) return;
      const answer = await run(() => commandBindings.gitDeleteBranch(repo, name));
      report(answer, `Deleted branch '${name}'`, `Could not delete '${name}'`);
      await get().refreshBranches();
    },

    setCommitMessage: (message) => set({ commitMessage: message }),
    setShowBranchSelector: (show) => set({ showBranchSelector: show }),
    setShowBranchCreate: (show) => set({ showBranchCreate: show }),
  };
});
