#pragma once
// Database: the handle of local.db. It owns the one connection to the file,
// brings the schema up to date when it opens it, and runs every statement
// the program needs on it as one of its methods.
//
// Rules every method shares:
// - The caller serialises use: the handle lives behind one Guarded lock
//   (SharedDatabase) and a method runs while its caller holds it. Methods
//   block on SQLite only (a lock held by another process: up to 5 s).
// - Statements are prepared per call and finalized before it returns;
//   parameters are bound by position; each statement commits on its own
//   unless the method says it runs a transaction.
// - Rows are decoded strictly (db/sqlite.hpp); a list call returns all rows
//   or an error, never part of a list.
// - Every failure is a DbError of the SQLite kind, except in open(). Input
//   a method refuses reads "SQLite error: Invalid parameter name: " + the
//   refusal message, and then no statement has run.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.hpp"
#include "db/rows.hpp"
#include "db/sqlite.hpp"
#include "runtime/guarded.hpp"

namespace quorvane::db {

// Input limits, in bytes of UTF-8.
inline constexpr std::size_t kMaxActionIdBytes = 100;
inline constexpr std::size_t kMaxBindingBytes = 50;
inline constexpr std::size_t kMaxProjectIdBytes = 100;
inline constexpr std::size_t kMaxProjectSettingBytes = 500;
// How long a statement retries when another process holds a lock on the file.
inline constexpr int kBusyTimeoutMs = 5000;

class Database {
 public:
  // Opens local.db at `path` and migrates it to the newest embedded schema.
  // Creates the parent folder (0700) and the file (0600) when missing; the
  // connection runs in WAL mode with foreign keys off. Fails with
  // - DbError::Kind::kSqlite when the file cannot be opened (also an invalid
  //   path),
  // - DbError::Kind::kMigration when migrating fails; error.schema_too_new()
  //   is true when a newer build migrated the file, which is then left as it
  //   was,
  // - DbError::Kind::kIo when the folder or file cannot be created.
  // Blocks while it migrates.
  [[nodiscard]] static DbResult<Database> open(const std::filesystem::path& path);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // The connection itself, for the few statements that callers run directly
  // (device identifier, sign-in rows). Use it only while holding the lock.
  [[nodiscard]] sqlite::Connection& connection() { return conn_; }

  // --- settings row -------------------------------------------------------
  // Creates the row with its defaults when missing, then reads it whole.
  [[nodiscard]] DbResult<Settings> get_settings();
  // Writes one setting. `key` must be one of the settable columns, exactly
  // ("Unknown setting key: " + key otherwise). An INTEGER column takes only a
  // decimal integer text ("Invalid integer value for setting key: " + key),
  // so one bad write cannot make every later read fail. The value is bound
  // as a text, never NULL. A missing row is created with its defaults first,
  // so the write is never lost.
  [[nodiscard]] DbResult<void> update_setting(std::string_view key, std::string_view value);

  // --- projects and workspaces ---------------------------------------------
  // By tab_order (empty counts as 999999), then name, byte order.
  [[nodiscard]] DbResult<std::vector<Project>> list_projects();
  // Newest last_opened_at first.
  [[nodiscard]] DbResult<std::vector<Project>> list_projects_by_recent();
  // A present id fails with SQLite's constraint error.
  [[nodiscard]] DbResult<void> insert_project(const Project& project);
  // True when a row matched.
  [[nodiscard]] DbResult<bool> rename_project(std::string_view id, std::string_view name);
  [[nodiscard]] DbResult<bool> set_project_tab_order(std::string_view id, std::int64_t tab_order);
  // One transaction: the terminal sessions of the project's workspaces, its
  // workspaces, then the project row. True when the project row existed.
  // Any failure rolls everything back.
  [[nodiscard]] DbResult<bool> delete_project(std::string_view id);
  // By tab_order.
  [[nodiscard]] DbResult<std::vector<Workspace>> list_workspaces(std::string_view project_id);
  [[nodiscard]] DbResult<std::optional<Workspace>> get_workspace(std::string_view id);
  // Sets last_opened_at to now (whole seconds) and returns the row as read
  // afterwards, or nothing when no row has that id.
  [[nodiscard]] DbResult<std::optional<Workspace>> touch_workspace(std::string_view id);
  [[nodiscard]] DbResult<void> insert_workspace(const Workspace& workspace);
  // The workspace row only; its terminal sessions stay.
  [[nodiscard]] DbResult<bool> delete_workspace(std::string_view id);

  // --- key bindings and project settings -----------------------------------
  // action_id: 1..100 bytes of ASCII letters, digits, ".", "_", "-"
  // ("Invalid action_id: " + id). No binding deletes the row; a binding of
  // more than 50 bytes is refused ("Binding exceeds 50 chars: " + binding).
  [[nodiscard]] DbResult<void> set_keybinding(std::string_view action_id,
                                              const std::optional<std::string>& binding);
  // By action_id, byte order.
  [[nodiscard]] DbResult<std::vector<KeyBindingRow>> get_keybindings();
  // project_id: 1..100 bytes of ASCII letters, digits, "_", "-" ("Invalid
  // project_id: " + id); key: one of the four per-project keys ("Unknown
  // project setting key: " + key); value at most 500 bytes ("Value exceeds
  // 500 chars for key: " + key). No value deletes the row.
  [[nodiscard]] DbResult<void> set_project_setting(std::string_view project_id,
                                                   std::string_view key,
                                                   const std::optional<std::string>& value);
  // By key, byte order. The id is not checked.
  [[nodiscard]] DbResult<std::vector<ProjectSettingRow>> get_project_settings(
      std::string_view project_id);

  // --- terminal sessions and saved tabs ------------------------------------
  // Replaces any row of the same pane.
  [[nodiscard]] DbResult<void> upsert_terminal_session(const TerminalSessionRow& row);
  // True when a row matched.
  [[nodiscard]] DbResult<bool> update_session_cwd(std::string_view pane_id, std::string_view cwd);
  // is_alive 0, ended_at now, exit_code as given. True when a row matched.
  [[nodiscard]] DbResult<bool> mark_session_ended(std::string_view pane_id,
                                                  std::optional<std::int32_t> exit_code);
  // is_alive 0 everywhere; ended_at and exit_code stay.
  [[nodiscard]] DbResult<void> mark_all_sessions_dead();
  // Removes the saved tabs of every workspace.
  [[nodiscard]] DbResult<void> clear_tab_state();
  // Replaces any row of the same tab_id.
  [[nodiscard]] DbResult<void> save_tab_state(const TabStateRow& row);
  // By tab_order.
  [[nodiscard]] DbResult<std::vector<TabStateRow>> list_tab_state();
  // Saving the tabs on quit, in one transaction: clears the saved tabs,
  // saves `rows` in order, marks every session dead. On any failure nothing
  // changes, so the previous save survives; the error is that of the
  // failing step.
  [[nodiscard]] DbResult<void> replace_tab_state(const std::vector<TabStateRow>& rows);

  // --- editor state, sign-in, MCP servers, chat ----------------------------
  // The row, or the fallback row of EditorStateRow's defaults when missing.
  [[nodiscard]] DbResult<EditorStateRow> load_editor_state();
  [[nodiscard]] DbResult<void> save_editor_state(std::string_view open_files,
                                                 const std::optional<std::string>& active_file,
                                                 std::string_view cursor_positions,
                                                 std::string_view pinned_files);
  // Replaces the row of the same user only.
  [[nodiscard]] DbResult<void> save_auth_token(const AuthTokenRow& row);
  // By creation time to the second, then first insertion.
  [[nodiscard]] DbResult<std::vector<McpServerRecord>> list_mcp_servers();
  // Inserts, or updates every column but id and created_at in place.
  [[nodiscard]] DbResult<void> upsert_mcp_server(const McpServerRecord& server);
  // True when a row was deleted.
  [[nodiscard]] DbResult<bool> delete_mcp_server(std::string_view id);
  // Inserts, or updates every column but id and created_at in place.
  [[nodiscard]] DbResult<void> upsert_chat_session(const ChatSessionRecord& session);
  // Inserts, or updates every column but id and created_at in place; a role,
  // kind or status outside the table's lists fails with SQLite's CHECK error.
  [[nodiscard]] DbResult<void> upsert_chat_message(const ChatMessageRecord& message);
  // The messages of one session, by creation time to the second, then first
  // insertion.
  [[nodiscard]] DbResult<std::vector<ChatMessageRecord>> list_chat_messages(
      std::string_view session_id);

 private:
  explicit Database(sqlite::Connection conn) : conn_(std::move(conn)) {}
  sqlite::Connection conn_;
};

// The handle as the program shares it: one lock, shared by reference count.
// A poisoned lock reports "poisoned lock: another task failed inside".
using SharedDatabase = std::shared_ptr<runtime::Guarded<Database>>;

[[nodiscard]] inline SharedDatabase share(Database db) {
  return std::make_shared<runtime::Guarded<Database>>(std::move(db));
}

}  // namespace quorvane::db
