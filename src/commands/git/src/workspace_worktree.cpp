/*
 * Creates a git worktree on disk and then a database row describing it. The two are kept in step
 * by order: both checks run before git does, git runs before the row is built, and a failed insert
 * leads to a forced removal of the worktree.
 */
#include "commands/workspace_worktree.hpp"

#include <chrono>

#include "commands/git_checks.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_runner.hpp"
#include "runtime/uuid.hpp"

namespace quorvane::commands {

Result<db::Workspace> create_workspace_with_worktree(std::string project_id, std::string name, std::string branch,
                                                     std::string repo_path, std::string worktree_path,
                                                     bool create_branch, bridge::Managed<app::AppState> state) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_branch_name(branch); !ok) return tl::unexpected(ok.error());
  // Git goes first, so when it refuses there is no row to take back.
  if (auto added = run_git(repo_path, worktree_add_argv(worktree_path, branch, create_branch)); !added)
    return tl::unexpected(added.error());

  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  db::Workspace row;
  row.id = runtime::new_uuid_v4();
  row.project_id = std::move(project_id);
  // The path doubles as the worktree's id. It is copied, not moved, because the removal below
  // still needs it.
  row.worktree_id = worktree_path;
  row.type = "worktree";
  row.branch = std::move(branch);
  row.name = std::move(name);
  row.tab_order = 0;
  row.created_at = row.updated_at = row.last_opened_at = now;

  // Collected here instead of returned from the branches: guard lives until the whole if/else
  // chain ends, so the cleanup has to come after it.
  std::optional<Error> failure;
  if (!state->db) {
    failure = Error("the database is not open");
  } else if (auto guard = state->db->lock(); !guard) {
    failure = guard.error();
  } else if (auto inserted = (*guard)->insert_workspace(row); !inserted) {
    failure = Error("Failed to create workspace record: " + inserted.error().display());
  }
  if (failure) {
    // The lock is released by now; whatever the removal answers, the
    // insert's failure is what the caller hears.
    (void)run_git(repo_path, worktree_remove_argv(worktree_path, /*force=*/true));
    return tl::unexpected(*failure);
  }
  return row;
}

}  // namespace quorvane::commands
