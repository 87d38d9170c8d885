/*
 * Stores a list of tabs as database rows and turns those rows back into tabs with their panes.
 * Each direction locks the guarded database for its whole run and writes messages to a stream
 * passed in, which the two public commands set to std::cerr. Saving hands over the complete list
 * and goes ahead even on a poisoned lock, while restoring returns the lock's error. On restore,
 * the panes are derived from the saved JSON text, which is also passed on as it was stored.
 */
#include "commands/session_recovery.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "json/json.hpp"
#include "runtime/time.hpp"

namespace quorvane::commands {
namespace {

// Text that does not parse or is not an array gives no panes instead of an error, so one damaged
// row does not stop the other tabs from coming back. Each array element yields a pane, in order:
// [{"id":"a"},7] gives two, the second with nothing but the default size.
std::vector<RestoredPane> panes_of(const std::string& panes_json, std::ostream& diagnostics) {
  std::vector<RestoredPane> out;
  auto parsed = json::parse(panes_json);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& element : *parsed) {
    RestoredPane pane;
    pane.cols = kRestoredCols;
    pane.rows = kRestoredRows;
    if (element.is_object()) {
      // The id is read before the cwd so that the message about a lost folder can name its pane.
      if (auto id = element.find("id"); id != element.end() && id->is_string())
        pane.pane_id = id->get<std::string>();
      if (auto cwd = element.find("cwd"); cwd != element.end() && cwd->is_string()) {
        auto folder = cwd->get<std::string>();
        std::error_code ec;
        // With the error_code overload a failed lookup, such as a denied permission, counts as
        // "not a directory" instead of throwing; pane.cwd then stays as constructed.
        if (std::filesystem::is_directory(folder, ec)) {
          pane.cwd = std::move(folder);
        } else {
          diagnostics << "[session_recovery] Saved cwd '" << folder
                      << "' no longer exists for pane " << pane.pane_id
                      << ", falling back to home directory\n";
        }
      }
    }
    out.push_back(std::move(pane));
  }
  return out;
}

}  // namespace

Result<void> save_tabs(runtime::Guarded<db::Database>& db, const std::vector<TabStateInput>& tabs,
                       std::ostream& diagnostics) {
  auto guard = db.lock_ignoring_poison();
  if (db.poisoned())
    diagnostics << "[save_session_state] DB mutex poisoned, recovering: " << runtime::kPoisonedText
                << '\n';
  diagnostics << "[session_recovery] Saving " << tabs.size() << " tabs\n";
  std::vector<db::TabStateRow> rows;
  rows.reserve(tabs.size());
  for (const auto& t : tabs) {
    rows.push_back(db::TabStateRow{
        t.tab_id, t.workspace_id, t.name, t.tab_order, t.layout_json, t.panes_json, t.is_active,
        runtime::format_rfc3339(runtime::utc_now(), runtime::UtcSuffix::kOffset)});
  }
  if (auto saved = guard->replace_tab_state(rows); !saved)
    return tl::unexpected(saved.error().to_error());
  return {};
}

Result<RestoredState> restore_tabs(runtime::Guarded<db::Database>& db, std::ostream& diagnostics) {
  auto guard = db.lock();
  if (!guard) return tl::unexpected(guard.error());
  auto rows = (*guard)->list_tab_state();
  if (!rows) return tl::unexpected(rows.error().to_error());
  RestoredState out;
  out.tabs.reserve(rows->size());
  for (auto& row : *rows) {
    RestoredTab tab;
    // Must come before panes_json is moved out of the row below, or there would be no text left to
    // parse.
    tab.panes = panes_of(row.panes_json, diagnostics);
    tab.tab_id = std::move(row.tab_id);
    tab.workspace_id = std::move(row.workspace_id);
    tab.name = std::move(row.name);
    tab.tab_order = row.tab_order;
    tab.layout_json = std::move(row.layout_json);
    tab.panes_json = std::move(row.panes_json);
    tab.is_active = row.is_active;
    out.tabs.push_back(std::move(tab));
  }
  // The rows stay until the next save replaces them: a start that crashes,
  // is killed or fails to save at quit still finds them next time.
  return out;
}

Result<void> save_session_state(std::vector<TabStateInput> tabs,
                                bridge::Managed<app::AppState> state) {
  return save_tabs(*state->db, tabs, std::cerr);
}

Result<RestoredState> restore_session_state(bridge::Managed<app::AppState> state) {
  return restore_tabs(*state->db, std::cerr);
}

}  // namespace quorvane::commands
