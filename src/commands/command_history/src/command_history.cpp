/*
 * Serves the history commands from the interceptor in the app state, which may be missing, may
 * have no connection, or may have a connection whose store is empty. Search and clear answer each
 * of these with kNoHistoryStoreText, while the notice simply comes back empty. The store is used
 * under its connection's lock, except for a search that gets a separate reader.
 */
#include "commands/command_history.hpp"

#include <algorithm>

#include "command_history/interceptor.hpp"

namespace quorvane::commands {

Result<std::vector<command_history::CommandEntry>> search_history(
    std::string query, command_history::SearchScope scope, std::uint32_t limit,
    std::optional<std::string> pane_id, bridge::Managed<app::AppState> state) {
  // A limit of 0 becomes 1 and 5000 becomes 1000.
  const auto effective = std::clamp<std::uint32_t>(limit, 1, kMaxHistoryResults);
  const auto& interceptor = state->history;
  if (!interceptor || !interceptor->connection()) return fail(std::string(kNoHistoryStoreText));
  auto connection = interceptor->connection();
  // The pane map's lock is released before the connection's is taken.
  const auto shell = pane_id ? interceptor->pane_shell(*pane_id) : std::nullopt;
  std::shared_ptr<command_history::HistoryReader> reader;
  {
    auto store = connection->lock();
    if (!store) return tl::unexpected(store.error());
    if (!**store) return fail(std::string(kNoHistoryStoreText));
    // The shared_ptr keeps the reader alive once the lock is released. Without a reader the search
    // runs on the store itself, still under the lock.
    reader = (**store)->reader();
    if (!reader) return (**store)->search_commands(query, scope, effective, shell);
  }
  // Recording takes the connection's lock; a search does not hold it.
  return reader->search_commands(query, scope, effective, shell);
}

Result<void> clear_history(bridge::Managed<app::AppState> state) {
  const auto& interceptor = state->history;
  if (!interceptor || !interceptor->connection()) return fail(std::string(kNoHistoryStoreText));
  auto connection = interceptor->connection();
  auto store = connection->lock();
  if (!store) return tl::unexpected(store.error());
  if (!**store) return fail(std::string(kNoHistoryStoreText));
  return (**store)->clear_commands();
}

Result<void> set_history_enabled(bool enabled, bridge::Managed<app::AppState> state) {
  // Without an interceptor there is nothing to switch, and the call still succeeds.
  if (state->history) state->history->set_enabled(enabled);
  return {};
}

Result<std::optional<std::string>> take_history_notice(bridge::Managed<app::AppState> state) {
  const auto& interceptor = state->history;
  if (!interceptor || !interceptor->connection()) return std::optional<std::string>{};
  auto store = interceptor->connection()->lock();
  if (!store) return tl::unexpected(store.error());
  if (!**store) return std::optional<std::string>{};
  // Taking the path also clears it, so a later call finds none.
  if (auto copy = (**store)->take_damaged_copy()) return std::optional<std::string>(copy->string());
  return std::optional<std::string>{};
}

}  // namespace quorvane::commands
