#include "app/app_state.hpp"

namespace quorvane::app {

std::shared_ptr<AppState> make_app_state(AppStateParts parts) {
  auto state = std::make_shared<AppState>();
  (**state->sessions.lock()).scrollback_root = std::move(parts.terminal_history_dir);
  state->history = std::move(parts.history);
  state->db = std::move(parts.db);
  **state->server_port.lock() = parts.server_port;
  state->default_dir = std::move(parts.default_dir);
  return state;
}

}  // namespace quorvane::app
