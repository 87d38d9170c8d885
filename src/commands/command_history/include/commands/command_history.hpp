#pragma once
// The history commands: search, clear, and the recording switch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "command_history/records.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// A search asks for at most this many rows; 0 counts as 1.
inline constexpr std::uint32_t kMaxHistoryResults = 1000;

// Newest first. With `pane_id` of a known pane, only commands of that
// pane's shell family. No store: an empty list.
Result<std::vector<command_history::CommandEntry>> search_history(std::string query,
                                                                  command_history::SearchScope scope,
                                                                  std::uint32_t limit,
                                                                  std::optional<std::string> pane_id,
                                                                  bridge::Managed<app::AppState> state);

// Deletes every recorded command. No store: nothing to do.
Result<void> clear_history(bridge::Managed<app::AppState> state);

// Recording on or off for every pane, until the next start.
Result<void> set_history_enabled(bool enabled, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
