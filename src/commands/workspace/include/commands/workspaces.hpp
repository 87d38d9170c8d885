#pragma once
// The workspaces of a project: named places of work tied to a branch or a
// worktree. The commands keep rows only; they run no git and touch no files.

#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "db/rows.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// By position; an unknown project has none.
Result<std::vector<db::Workspace>> list_workspaces(std::string project_id,
                                                   bridge::Managed<app::AppState> state);

// Stores a "branch" workspace at position 0 with its three times equal; the
// arguments are kept as given and the project need not exist.
Result<db::Workspace> create_workspace(std::string project_id, std::string name, std::string branch,
                                       std::optional<std::string> worktree_id,
                                       bridge::Managed<app::AppState> state);

// True when the row existed. Its sessions, tabs, history and worktree stay.
Result<bool> delete_workspace_cmd(std::string workspace_id, bridge::Managed<app::AppState> state);

// Marks the workspace opened now and answers it; "Workspace not found: ID"
// for an unknown id.
Result<db::Workspace> switch_workspace(std::string workspace_id,
                                       bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
