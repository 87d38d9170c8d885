/*
 * Assembles the shared application state from the parts start-up has gathered, moving each
 * directory and store into place. The shorter overload passes default session options to the
 * other.
 */
#include "app/app_state.hpp"

namespace quorvane::app {

std::shared_ptr<AppState> make_app_state(AppStateParts parts) {
  return make_app_state(std::move(parts), {});
}

std::shared_ptr<AppState> make_app_state(AppStateParts parts, SessionOptions session_options) {
  auto state = std::make_shared<AppState>();
  state->sessions = std::make_shared<SessionManager>(std::move(parts.terminal_history_dir),
                                                     std::move(session_options));
  state->history = std::move(parts.history);
  state->db = std::move(parts.db);
  // A new state's lock cannot be poisoned yet.
  if (auto port = state->server_port.lock()) **port = parts.server_port;
  state->default_dir = std::move(parts.default_dir);
  state->data_dir = std::move(parts.data_dir);
  return state;
}

}  // namespace quorvane::app
