/*
 * Carries out the project list commands, each as one lambda handed to with_database, whose result,
 * database error included, is what the caller gets. Input is checked before the database is
 * involved, and only for a rename.
 */
#include "commands/projects.hpp"

#include <cstdint>

#include "commands/db_access.hpp"
#include "runtime/utf8.hpp"
#include "runtime/uuid.hpp"
#include "unix_seconds.hpp"

namespace quorvane::commands {
namespace {

using detail::unix_seconds;
using detail::with_database;

}  // namespace

Result<std::vector<db::Project>> list_projects(bridge::Managed<app::AppState> state) {
  return with_database(state, [](db::Database& db) { return db.list_projects(); });
}

Result<db::Project> add_project(std::string name, std::string path,
                                bridge::Managed<app::AppState> state) {
  // Counting and inserting under one hold: two calls never get one position.
  return with_database(state, [&](db::Database& db) -> db::DbResult<db::Project> {
    // Read just for its row count, so the order of the rows does not matter here.
    auto stored = db.list_projects_by_recent();
    if (!stored) return tl::unexpected(stored.error());
    db::Project project;
    project.id = runtime::new_uuid_v4();
    project.main_repo_path = std::move(path);
    project.name = std::move(name);
    project.color = std::string(kNewProjectColor);
    // Positions start at 0, so the count is the next one at the end: with rows at 0, 1 and 2, the
    // new project gets 3.
    project.tab_order = static_cast<std::int64_t>(stored->size());
    project.last_opened_at = unix_seconds();
    project.created_at = unix_seconds();
    if (auto inserted = db.insert_project(project); !inserted)
      return tl::unexpected(inserted.error());
    return project;
  });
}

Result<void> reorder_projects(std::vector<std::string> project_ids,
                              bridge::Managed<app::AppState> state) {
  return with_database(state, [&](db::Database& db) -> db::DbResult<void> {
    std::int64_t position = 0;
    for (const auto& id : project_ids) {
      // The position advances for every id, known or not: for b, x, a with x unknown, b gets 0 and
      // a gets 2. An id listed twice ends up with its later index.
      if (auto r = db.set_project_tab_order(id, position++); !r) return tl::unexpected(r.error());
    }
    return {};
  });
}

Result<bool> rename_project(std::string project_id, std::string name,
                            bridge::Managed<app::AppState> state) {
  // Trimmed before the test, so a name of nothing but spaces counts as empty and is refused
  // without a database call.
  const std::string trimmed(runtime::trim_white_space(name));
  if (trimmed.empty()) return fail("Project name cannot be empty");
  return with_database(state,
                       [&](db::Database& db) { return db.rename_project(project_id, trimmed); });
}

Result<bool> remove_project(std::string project_id, bridge::Managed<app::AppState> state) {
  return with_database(state, [&](db::Database& db) { return db.delete_project(project_id); });
}

}  // namespace quorvane::commands
