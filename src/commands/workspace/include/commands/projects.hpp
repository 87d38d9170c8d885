#pragma once
// The project list: the folders the user works in, as rows of local.db. The
// commands store a folder as text and never open it.

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "db/rows.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Every new project gets this colour.
inline constexpr std::string_view kNewProjectColor = "#6366f1";

// By stored position (none counts as 999999), then by name.
Result<std::vector<db::Project>> list_projects(bridge::Managed<app::AppState> state);

// Stores a project at the end of the list; name and path are kept as given.
Result<db::Project> add_project(std::string name, std::string path,
                                bridge::Managed<app::AppState> state);

// Gives each id its index in `project_ids`; unknown ids keep their place
// in the count. Stops at the first database error, keeping what it wrote.
Result<void> reorder_projects(std::vector<std::string> project_ids,
                              bridge::Managed<app::AppState> state);

// True when the project existed; the name is stored trimmed, and an empty
// one is refused with "Project name cannot be empty".
Result<bool> rename_project(std::string project_id, std::string name,
                            bridge::Managed<app::AppState> state);

// True when the project existed. Its workspaces and their session rows go
// with it; no file, folder or running shell is touched.
Result<bool> remove_project(std::string project_id, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
