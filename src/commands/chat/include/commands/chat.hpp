#pragma once
// The interface's chat store mirrored into local.db. The records are stored
// as received (the tables' CHECK constraints are the only judge) and nothing
// here writes a row on its own.

#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "db/rows.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

Result<void> upsert_chat_session(db::ChatSessionRecord session, bridge::Managed<app::AppState> state);
Result<void> upsert_chat_message(db::ChatMessageRecord message, bridge::Managed<app::AppState> state);
Result<std::vector<db::ChatMessageRecord>> list_chat_messages(std::string session_id,
                                                              bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
