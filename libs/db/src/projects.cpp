/*
 * Stores and reads projects and their workspaces through the database's one connection. Whole
 * records go in and out by column position: the same column list builds the SELECT and the INSERT,
 * and the row codec fills or binds the fields in that order. Smaller changes are single UPDATE or
 * DELETE statements whose row count becomes a bool, while deleting a project spans three tables
 * and so runs in a transaction. SQLite errors are returned as DbError.
 */
#include <chrono>

#include "db/database.hpp"
#include "row_codec.hpp"

namespace quorvane::db {
namespace {

// The order here must match the fields of Columns<Project>, because the codec works by position
// and not by name. A new column needs a place in both, and one more ?n in the INSERT: 18 columns,
// ?1 to ?18.
#define PROJECT_COLUMNS                                                                 \
  "id, main_repo_path, name, color, tab_order, last_opened_at, created_at, "            \
  "config_toast_dismissed, default_branch, workspace_base_branch, github_owner, "       \
  "branch_prefix_mode, branch_prefix_custom, worktree_base_dir, hide_image, icon_url, " \
  "neon_project_id, default_app"
// The same rule with Columns<Workspace>: 15 columns, ?1 to ?15.
#define WORKSPACE_COLUMNS                                                                \
  "id, project_id, worktree_id, type, branch, name, tab_order, created_at, updated_at, " \
  "last_opened_at, is_unread, is_unnamed, deleting_at, port_base, section_id"

// A project without a tab_order sorts as 999999, so after those with smaller numbers; equal orders
// fall back to the name.
constexpr std::string_view kListProjects =
    "SELECT " PROJECT_COLUMNS " FROM projects ORDER BY COALESCE(tab_order, 999999) ASC, name ASC";
constexpr std::string_view kListProjectsByRecent =
    "SELECT " PROJECT_COLUMNS " FROM projects ORDER BY last_opened_at DESC";
constexpr std::string_view kInsertProject =
    "INSERT INTO projects (" PROJECT_COLUMNS
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";
constexpr std::string_view kListWorkspaces =
    "SELECT " WORKSPACE_COLUMNS " FROM workspaces WHERE project_id = ?1 ORDER BY tab_order";
constexpr std::string_view kGetWorkspace =
    "SELECT " WORKSPACE_COLUMNS " FROM workspaces WHERE id = ?1";
constexpr std::string_view kInsertWorkspace =
    "INSERT INTO workspaces (" WORKSPACE_COLUMNS
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

#undef PROJECT_COLUMNS
#undef WORKSPACE_COLUMNS

std::int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock set before 1970 gives 0 instead of a negative time.
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

}  // namespace

DbResult<std::vector<Project>> Database::list_projects() {
  return detail::lift(conn_.query_list<Project>(kListProjects, {}, detail::decode_row<Project>));
}

DbResult<std::vector<Project>> Database::list_projects_by_recent() {
  return detail::lift(
      conn_.query_list<Project>(kListProjectsByRecent, {}, detail::decode_row<Project>));
}

DbResult<void> Database::insert_project(const Project& project) {
  // The parameters point into the project's strings, which the caller's reference keeps alive
  // until execute returns.
  const auto params = detail::params_of(project);
  if (auto r = conn_.execute(kInsertProject, params); !r)
    return tl::unexpected(DbError::sqlite(r.error()));
  return {};
}

DbResult<bool> Database::rename_project(std::string_view id, std::string_view name) {
  // Values in the braces follow the ?n numbers, not their place in the text: ?1 is the id although
  // it comes last.
  auto r = conn_.execute("UPDATE projects SET name = ?2 WHERE id = ?1", {id, name});
  if (!r) return tl::unexpected(DbError::sqlite(r.error()));
  // SQLite counts the rows matched, so setting the same name again still gives true; false means
  // no such id.
  return *r != 0;
}

DbResult<bool> Database::set_project_tab_order(std::string_view id, std::int64_t tab_order) {
  auto r = conn_.execute("UPDATE projects SET tab_order = ?1 WHERE id = ?2", {tab_order, id});
  if (!r) return tl::unexpected(DbError::sqlite(r.error()));
  return *r != 0;
}

// Returns whether the project row itself existed; dependent rows do not count. Each early return
// destroys tx, which rolls back the deletes made so far.
DbResult<bool> Database::delete_project(std::string_view id) {
  // Foreign keys are off, so the dependent rows go here, together.
  auto tx = sqlite::Transaction::begin(conn_);
  if (!tx) return tl::unexpected(DbError::sqlite(tx.error()));
  // Sessions first: their subselect needs the workspace rows.
  if (auto r = conn_.execute("DELETE FROM terminal_sessions WHERE workspace_id IN "
                             "(SELECT id FROM workspaces WHERE project_id = ?1)",
                             {id});
      !r)
    return tl::unexpected(DbError::sqlite(r.error()));
  if (auto r = conn_.execute("DELETE FROM workspaces WHERE project_id = ?1", {id}); !r)
    return tl::unexpected(DbError::sqlite(r.error()));
  auto deleted = conn_.execute("DELETE FROM projects WHERE id = ?1", {id});
  if (!deleted) return tl::unexpected(DbError::sqlite(deleted.error()));
  // The count was taken before this, but it is reported only once the commit has succeeded.
  if (auto r = tx->commit(); !r) return tl::unexpected(DbError::sqlite(r.error()));
  return *deleted != 0;
}

DbResult<std::vector<Workspace>> Database::list_workspaces(std::string_view project_id) {
  const sqlite::Param params[] = {project_id};
  return detail::lift(
      conn_.query_list<Workspace>(kListWorkspaces, params, detail::decode_row<Workspace>));
}

// An unknown id is a success with an empty optional, not an error.
DbResult<std::optional<Workspace>> Database::get_workspace(std::string_view id) {
  const sqlite::Param params[] = {id};
  return detail::lift(
      conn_.query_row<Workspace>(kGetWorkspace, params, detail::decode_row<Workspace>));
}

// Stamps the workspace with the current second and reads it back, so the caller gets the new
// last_opened_at. With an unknown id the update changes nothing and the read returns an empty
// optional.
DbResult<std::optional<Workspace>> Database::touch_workspace(std::string_view id) {
  if (auto r = conn_.execute("UPDATE workspaces SET last_opened_at = ?1 WHERE id = ?2",
                             {now_seconds(), id});
      !r)
    return tl::unexpected(DbError::sqlite(r.error()));
  return get_workspace(id);
}

DbResult<void> Database::insert_workspace(const Workspace& workspace) {
  const auto params = detail::params_of(workspace);
  if (auto r = conn_.execute(kInsertWorkspace, params); !r)
    return tl::unexpected(DbError::sqlite(r.error()));
  return {};
}

// Removes the workspace row alone; rows in terminal_sessions that name it stay.
DbResult<bool> Database::delete_workspace(std::string_view id) {
  auto r = conn_.execute("DELETE FROM workspaces WHERE id = ?1", {id});
  if (!r) return tl::unexpected(DbError::sqlite(r.error()));
  return *r != 0;
}

}  // namespace quorvane::db
