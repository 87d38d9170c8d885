#pragma once
// The git commands that run the git program: staging, commits, discards,
// branches, remotes, worktrees, the last commit, clone. Each checks its
// arguments first (a refused call runs nothing) and, when it changed the
// repository, drops the repository's status-cache entry after success only.

#include <string>
#include <string_view>
#include <vector>

#include "commands/git_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Staging, commit and discard.
Result<void> git_stage_file(std::string repo_path, std::string file_path);
Result<void> git_unstage_file(std::string repo_path, std::string file_path);
Result<void> git_stage_hunk(std::string repo_path, std::string file_path, Usize hunk_index);
Result<void> git_stage_all(std::string repo_path);
Result<void> git_unstage_all(std::string repo_path);
// git's summary lines, untrimmed. Refused while the index holds unmerged
// paths; during a merge the commit has both parents, as git makes it.
Result<std::string> git_commit(std::string repo_path, std::string message);
// Tracked: restored from the index; untracked: deleted.
Result<void> git_discard_file(std::string repo_path, std::string file_path);
// Restores tracked files from the index, then deletes untracked files and
// folders (ignored ones stay). Works in a repository whose index is empty.
Result<void> git_discard_all_unstaged(std::string repo_path);

// Remotes. Output is git's standard output, untrimmed.
Result<std::string> git_push(std::string repo_path, bool set_upstream);
Result<std::string> git_pull(std::string repo_path);
Result<std::string> git_fetch(std::string repo_path);
// Answers dest_path as given. Clone streams no progress.
Result<std::string> git_clone(std::string repo_url, std::string dest_path);

// Branches.
Result<void> git_create_branch(std::string repo_path, std::string name);
Result<void> git_switch_branch(std::string repo_path, std::string name);
Result<void> git_rename_branch(std::string repo_path, std::string old_name, std::string new_name);
// Refuses a branch that is not merged (git's -d).
Result<void> git_delete_branch(std::string repo_path, std::string name);

// Worktrees and the last commit. These leave the status cache alone.
Result<void> git_worktree_add(std::string repo_path, std::string worktree_path, std::string branch,
                              bool create_branch);
Result<std::vector<WorktreeInfo>> git_worktree_list(std::string repo_path);
Result<void> git_worktree_remove(std::string repo_path, std::string worktree_path, bool force);
Result<GitLogEntry> git_log_one(std::string repo_path);

// The argument lists of worktree add and of its roll-back, shared with
// create_workspace_with_worktree.
class GitArgv;
GitArgv worktree_add_argv(std::string_view worktree_path, std::string_view branch, bool create_branch);
GitArgv worktree_remove_argv(std::string_view worktree_path, bool force);

// `git worktree list --porcelain` as records; unknown lines are skipped.
std::vector<WorktreeInfo> parse_worktree_porcelain(std::string_view text);
// The four lines of `log -1 --format=%H%n%s%n%an%n%aI`; a missing line is "".
GitLogEntry parse_log_one(std::string_view text);

// The lines of `text` split at "\n", one "\r" before each removed; nothing
// after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace quorvane::commands
