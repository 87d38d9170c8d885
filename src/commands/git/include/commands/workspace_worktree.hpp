#pragma once
// A workspace that lives in a new git worktree of the project's repository:
// the worktree and its row go together.

#include <string>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "db/rows.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Adds the worktree (creating the branch when asked), then stores a
// "worktree" row whose worktree_id is `worktree_path` as given. When the row
// cannot be stored the worktree is removed again (by force) and the call
// fails with "Failed to create workspace record: " and the database's text.
Result<db::Workspace> create_workspace_with_worktree(std::string project_id, std::string name, std::string branch,
                                                     std::string repo_path, std::string worktree_path,
                                                     bool create_branch, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
