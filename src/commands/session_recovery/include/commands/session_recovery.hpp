#pragma once
// Saving the open tabs at quit and handing them back, once, at the next start.

#include <ostream>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/terminal_types.hpp"
#include "db/database.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Every restored pane starts at this size; the interface fits it at once.
inline constexpr std::uint16_t kRestoredCols = 80;
inline constexpr std::uint16_t kRestoredRows = 24;

// Replaces the saved tabs with `tabs`, each stamped with the time it is
// written, and marks every terminal session dead, in one transaction: on
// failure ("SQLite error: " + cause) the previous save stays whole. A
// poisoned database lock does not stop it: the tabs are what the user would
// lose. Diagnostics go to `diagnostics`. Blocks on the database lock.
[[nodiscard]] Result<void> save_tabs(runtime::Guarded<db::Database>& db,
                                     const std::vector<TabStateInput>& tabs,
                                     std::ostream& diagnostics);

// The saved tabs by tab_order, each with the panes of its panes_json (no
// panes when it is not a JSON array), then deletes them. A saved folder that
// no longer exists is dropped with a line on `diagnostics`. Fails with the
// poisoned-lock text or the database error; a failed delete returns nothing
// and keeps the rows for a later call.
[[nodiscard]] Result<RestoredState> restore_tabs(runtime::Guarded<db::Database>& db,
                                                 std::ostream& diagnostics);

// The commands; their diagnostics go to standard error.
Result<void> save_session_state(std::vector<TabStateInput> tabs,
                                bridge::Managed<app::AppState> state);
Result<RestoredState> restore_session_state(bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
