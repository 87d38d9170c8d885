/*
 * Persists the editor state, auth tokens, MCP servers and chat history. Records are bound and read
 * by column position, so each column list must keep the order of its record's fields. Saving comes
 * in two forms: OR REPLACE swaps the whole row, while ON CONFLICT updates it in place and keeps
 * what the update does not name. The ordered lists rely on this, since they sort by creation time
 * and then by rowid.
 */
#include "db/database.hpp"
#include "row_codec.hpp"

namespace quorvane::db {
namespace {

constexpr std::string_view kLoadEditor =
    "SELECT id, open_files, active_file, cursor_positions, pinned_files, updated_at "
    "FROM editor_state WHERE id = 1";
// The id is fixed at 1, so each save replaces the same row, which is the one the load asks for.
// The time is set by SQLite, in UTC.
constexpr std::string_view kSaveEditor =
    "INSERT OR REPLACE INTO editor_state (id, open_files, active_file, cursor_positions, "
    "pinned_files, updated_at) "
    "VALUES (1, ?1, ?2, ?3, ?4, datetime('now'))";
constexpr std::string_view kSaveAuth =
    "INSERT OR REPLACE INTO auth_tokens (user_id, email, token_expiry, device_id, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// datetime() brings timestamps written in different forms to one form before comparing. It drops
// fractions, so 10:00:00.2 and 10:00:00.9 are equal and rowid puts the one inserted first ahead.
constexpr std::string_view kListMcp =
    "SELECT id, name, command, args_json, env_json, enabled, created_at, updated_at "
    "FROM mcp_servers "
    "ORDER BY datetime(created_at) ASC, rowid ASC";
// created_at is bound but left out of the update, so a later save keeps the first one. The rowid
// stays as well, and an edited server keeps its place in the list; OR REPLACE would give it a new
// row.
constexpr std::string_view kUpsertMcp =
    "INSERT INTO mcp_servers ("
    "id, name, command, args_json, env_json, enabled, created_at, updated_at"
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(id) DO UPDATE SET "
    "name = excluded.name, "
    "command = excluded.command, "
    "args_json = excluded.args_json, "
    "env_json = excluded.env_json, "
    "enabled = excluded.enabled, "
    "updated_at = excluded.updated_at";
// Here too created_at is set by the first save only.
constexpr std::string_view kUpsertChatSession =
    "INSERT INTO chat_sessions (id, title, provider_id, model, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(id) DO UPDATE SET "
    "title = excluded.title, "
    "provider_id = excluded.provider_id, "
    "model = excluded.model, "
    "updated_at = excluded.updated_at";
// Every column but id and created_at is overwritten, so a save must carry the complete message.
// Saved again with longer content and a new status, a message changes both and keeps its place in
// the conversation.
constexpr std::string_view kUpsertChatMessage =
    "INSERT INTO chat_messages ("
    "id, session_id, parent_message_id, role, kind, status, content, "
    "tool_call_id, tool_name, tool_input_json, tool_result_json, error, "
    "created_at, updated_at"
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT(id) DO UPDATE SET "
    "session_id = excluded.session_id, "
    "parent_message_id = excluded.parent_message_id, "
    "role = excluded.role, "
    "kind = excluded.kind, "
    "status = excluded.status, "
    "content = excluded.content, "
    "tool_call_id = excluded.tool_call_id, "
    "tool_name = excluded.tool_name, "
    "tool_input_json = excluded.tool_input_json, "
    "tool_result_json = excluded.tool_result_json, "
    "error = excluded.error, "
    "updated_at = excluded.updated_at";
constexpr std::string_view kListChatMessages =
    "SELECT id, session_id, parent_message_id, role, kind, status, content, "
    "tool_call_id, tool_name, tool_input_json, tool_result_json, error, "
    "created_at, updated_at "
    "FROM chat_messages "
    "WHERE session_id = ?1 "
    "ORDER BY datetime(created_at) ASC, rowid ASC";

}  // namespace

DbResult<EditorStateRow> Database::load_editor_state() {
  auto row = conn_.query_row<EditorStateRow>(kLoadEditor, {}, detail::decode_row<EditorStateRow>);
  if (!row) return tl::unexpected(DbError::sqlite(row.error()));
  // Before the first save there is no row, and the caller gets a default record; a failed read was
  // returned above as an error.
  return row->value_or(EditorStateRow{});
}

DbResult<void> Database::save_editor_state(std::string_view open_files,
                                           const std::optional<std::string>& active_file,
                                           std::string_view cursor_positions,
                                           std::string_view pinned_files) {
  // Four values for ?1 to ?4; the id and the time are written in the statement itself.
  return detail::done(
      conn_.execute(kSaveEditor, {open_files, active_file, cursor_positions, pinned_files}));
}

DbResult<void> Database::save_auth_token(const AuthTokenRow& row) {
  const auto params = detail::params_of(row);
  return detail::done(conn_.execute(kSaveAuth, params));
}

DbResult<std::vector<McpServerRecord>> Database::list_mcp_servers() {
  return detail::lift(
      conn_.query_list<McpServerRecord>(kListMcp, {}, detail::decode_row<McpServerRecord>));
}

DbResult<void> Database::upsert_mcp_server(const McpServerRecord& server) {
  // The parameters point into the record's strings, so they are used up within this call.
  const auto params = detail::params_of(server);
  return detail::done(conn_.execute(kUpsertMcp, params));
}

// False when no server has this id, which is not an error.
DbResult<bool> Database::delete_mcp_server(std::string_view id) {
  return detail::changed(conn_.execute("DELETE FROM mcp_servers WHERE id = ?1", {id}));
}

DbResult<void> Database::upsert_chat_session(const ChatSessionRecord& session) {
  const auto params = detail::params_of(session);
  return detail::done(conn_.execute(kUpsertChatSession, params));
}

DbResult<void> Database::upsert_chat_message(const ChatMessageRecord& message) {
  const auto params = detail::params_of(message);
  return detail::done(conn_.execute(kUpsertChatMessage, params));
}

DbResult<std::vector<ChatMessageRecord>> Database::list_chat_messages(std::string_view session_id) {
  // A named array, so that the parameter outlives the query that reads it.
  const sqlite::Param params[] = {session_id};
  return detail::lift(conn_.query_list<ChatMessageRecord>(kListChatMessages, params,
                                                          detail::decode_row<ChatMessageRecord>));
}

}  // namespace quorvane::db
