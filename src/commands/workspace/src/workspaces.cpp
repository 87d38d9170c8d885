/*
 * Lists, creates, deletes and switches workspaces, with each database call made inside
 * with_database and its failure returned as the Result's error. Creation fills in the whole row
 * here before storing it, while the other functions pass an id straight to the database.
 */
#include "commands/workspaces.hpp"

#include "commands/db_access.hpp"
#include "runtime/uuid.hpp"
#include "unix_seconds.hpp"

namespace quorvane::commands {

using detail::with_database;

Result<std::vector<db::Workspace>> list_workspaces(std::string project_id,
                                                   bridge::Managed<app::AppState> state) {
  return with_database(state, [&](db::Database& db) { return db.list_workspaces(project_id); });
}

Result<db::Workspace> create_workspace(std::string project_id, std::string name, std::string branch,
                                       std::optional<std::string> worktree_id,
                                       bridge::Managed<app::AppState> state) {
  // Read once, so the three timestamps of a new row are equal.
  const std::int64_t now = detail::unix_seconds();
  db::Workspace workspace;
  workspace.id = runtime::new_uuid_v4();
  workspace.project_id = std::move(project_id);
  workspace.worktree_id = std::move(worktree_id);
  workspace.type = "branch";
  workspace.branch = std::move(branch);
  workspace.name = std::move(name);
  workspace.tab_order = 0;
  workspace.created_at = workspace.updated_at = workspace.last_opened_at = now;
  // The row is captured by reference and not moved, because the same object, with its new id, is
  // returned after the insert.
  auto inserted =
      with_database(state, [&](db::Database& db) { return db.insert_workspace(workspace); });
  if (!inserted) return tl::unexpected(inserted.error());
  return workspace;
}

// The database's bool is passed on as it is; unlike switch_workspace, no "not found" error is made
// here.
Result<bool> delete_workspace_cmd(std::string workspace_id, bridge::Managed<app::AppState> state) {
  return with_database(state, [&](db::Database& db) { return db.delete_workspace(workspace_id); });
}

Result<db::Workspace> switch_workspace(std::string workspace_id,
                                       bridge::Managed<app::AppState> state) {
  auto touched =
      with_database(state, [&](db::Database& db) { return db.touch_workspace(workspace_id); });
  if (!touched) return tl::unexpected(touched.error());
  // Two layers: the check above handles a failed call, this one a call that worked but gave back
  // no workspace.
  if (!*touched) return fail("Workspace not found: " + workspace_id);
  return std::move(**touched);
}

}  // namespace quorvane::commands
