#include "commands/command_history.hpp"

#include <algorithm>

#include "command_history/interceptor.hpp"

namespace quorvane::commands {

Result<std::vector<command_history::CommandEntry>> search_history(std::string query,
                                                                  command_history::SearchScope scope,
                                                                  std::uint32_t limit,
                                                                  std::optional<std::string> pane_id,
                                                                  bridge::Managed<app::AppState> state) {
  const auto effective = std::clamp<std::uint32_t>(limit, 1, kMaxHistoryResults);
  const auto& interceptor = state->history;
  if (!interceptor || !interceptor->connection()) return std::vector<command_history::CommandEntry>{};
  auto connection = interceptor->connection();
  // The pane map's lock is released before the connection's is taken.
  const auto shell = pane_id ? interceptor->pane_shell(*pane_id) : std::nullopt;
  auto store = connection->lock();
  if (!store) return tl::unexpected(store.error());
  if (!**store) return std::vector<command_history::CommandEntry>{};
  return (**store)->search_commands(query, scope, effective, shell);
}

Result<void> clear_history(bridge::Managed<app::AppState> state) {
  const auto& interceptor = state->history;
  if (!interceptor || !interceptor->connection()) return {};
  auto connection = interceptor->connection();
  auto store = connection->lock();
  if (!store) return tl::unexpected(store.error());
  if (!**store) return {};
  return (**store)->clear_commands();
}

Result<void> set_history_enabled(bool enabled, bridge::Managed<app::AppState> state) {
  if (state->history) state->history->set_enabled(enabled);
  return {};
}

}  // namespace quorvane::commands
