#pragma once
// The history commands: search, clear, the recording switch, and the notice
// of a damaged store that start-up replaced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "command_history/records.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// A search asks for at most this many rows; 0 counts as 1.
inline constexpr std::uint32_t kMaxHistoryResults = 1000;

// What search and clear answer when start-up could not open the store.
inline constexpr std::string_view kNoHistoryStoreText =
    "Command history is unavailable: its file could not be opened";

// Newest first. With `pane_id` of a known pane, only commands of that
// pane's shell family. The search runs beside recording, not before it.
Result<std::vector<command_history::CommandEntry>> search_history(
    std::string query, command_history::SearchScope scope, std::uint32_t limit,
    std::optional<std::string> pane_id, bridge::Managed<app::AppState> state);

// Deletes every recorded command.
Result<void> clear_history(bridge::Managed<app::AppState> state);

// Recording on or off for every pane, until the next start.
Result<void> set_history_enabled(bool enabled, bridge::Managed<app::AppState> state);

// Where start-up moved a damaged history file, the first time asked; the
// interface asks once it listens and tells the user.
Result<std::optional<std::string>> take_history_notice(bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
