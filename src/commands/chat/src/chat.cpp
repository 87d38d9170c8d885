/*
 * Passes the interface's chat calls on to the database: each function gives detail::with_database
 * a lambda that calls the Database method of the same name, and returns the outcome unchanged, so
 * an error met on the way reaches the caller as it is.
 */
#include "commands/chat.hpp"

#include "commands/db_access.hpp"
#include "db/database.hpp"

namespace quorvane::commands {

Result<void> upsert_chat_session(db::ChatSessionRecord session, bridge::Managed<app::AppState> state) {
  return detail::with_database(state, [&](db::Database& db) { return db.upsert_chat_session(session); });
}

Result<void> upsert_chat_message(db::ChatMessageRecord message, bridge::Managed<app::AppState> state) {
  return detail::with_database(state, [&](db::Database& db) { return db.upsert_chat_message(message); });
}

Result<std::vector<db::ChatMessageRecord>> list_chat_messages(std::string session_id,
                                                              bridge::Managed<app::AppState> state) {
  return detail::with_database(state, [&](db::Database& db) { return db.list_chat_messages(session_id); });
}

}  // namespace quorvane::commands
