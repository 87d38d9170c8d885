/*
 * Keeps terminal sessions and the saved tab layout. Single-row methods each run one statement and
 * turn its row count into nothing or a bool. Replacing the tab layout combines several of them in
 * one transaction: since they use the same connection, their statements join it, and none of them
 * may begin a transaction of its own.
 */
#include "db/database.hpp"
#include "row_codec.hpp"

namespace quorvane::db {
namespace {

// OR REPLACE deletes a conflicting row and inserts a new one, so a column left out of this list
// would fall back to its default. The order must match Columns<TerminalSessionRow>.
constexpr std::string_view kUpsertSession =
    "INSERT OR REPLACE INTO terminal_sessions (pane_id, workspace_id, cwd, cols, rows, "
    "started_at, ended_at, exit_code, is_alive) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kSaveTab =
    "INSERT OR REPLACE INTO tab_state (tab_id, workspace_id, name, tab_order, layout_json, "
    "panes_json, "
    "is_active, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kListTabs =
    "SELECT tab_id, workspace_id, name, tab_order, layout_json, panes_json, is_active, created_at "
    "FROM tab_state ORDER BY tab_order ASC";

}  // namespace

DbResult<void> Database::upsert_terminal_session(const TerminalSessionRow& row) {
  const auto params = detail::params_of(row);
  return detail::done(conn_.execute(kUpsertSession, params));
}

DbResult<bool> Database::update_session_cwd(std::string_view pane_id, std::string_view cwd) {
  return detail::changed(
      conn_.execute("UPDATE terminal_sessions SET cwd = ?1 WHERE pane_id = ?2", {cwd, pane_id}));
}

DbResult<bool> Database::mark_session_ended(std::string_view pane_id,
                                            std::optional<std::int32_t> exit_code) {
  return detail::changed(
      conn_.execute("UPDATE terminal_sessions SET is_alive = 0, ended_at = datetime('now'), "
                    "exit_code = ?1 WHERE pane_id = ?2",
                    {exit_code, pane_id}));
}

// Clears only the flag: ended_at and exit_code keep their values. No rows is also a success, as
// the count is dropped.
DbResult<void> Database::mark_all_sessions_dead() {
  return detail::done(conn_.execute("UPDATE terminal_sessions SET is_alive = 0"));
}

DbResult<void> Database::clear_tab_state() {
  return detail::done(conn_.execute("DELETE FROM tab_state"));
}

DbResult<void> Database::save_tab_state(const TabStateRow& row) {
  const auto params = detail::params_of(row);
  return detail::done(conn_.execute(kSaveTab, params));
}

DbResult<std::vector<TabStateRow>> Database::list_tab_state() {
  return detail::lift(
      conn_.query_list<TabStateRow>(kListTabs, {}, detail::decode_row<TabStateRow>));
}

// With no rows it still empties the table and marks the sessions dead.
DbResult<void> Database::replace_tab_state(const std::vector<TabStateRow>& rows) {
  // One transaction, so a failure half-way (a full disk at quit) keeps the
  // tabs of the previous save instead of leaving some of them.
  auto tx = sqlite::Transaction::begin(conn_, sqlite::Transaction::Mode::kImmediate);
  if (!tx) return tl::unexpected(DbError::sqlite(tx.error()));
  // The old tabs go first, so that those missing from rows do not survive. An error returned from
  // here on destroys tx and brings them back.
  if (auto r = clear_tab_state(); !r) return r;
  for (const TabStateRow& row : rows)
    if (auto r = save_tab_state(row); !r) return r;
  if (auto r = mark_all_sessions_dead(); !r) return r;
  // A failed commit rolls back by itself, so the error can be passed straight on.
  return detail::lift(tx->commit());
}

}  // namespace quorvane::db
