#pragma once
// Two small queries: the user's login name and the loopback server's port.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// `$USERNAME` when set and valid UTF-8, else `$USER` on the same terms, else
// the empty text. Never fails and never waits (no password-database lookup,
// which may go to the network): it is answered on the delivering thread and
// reads the environment again on every call.
std::string get_username();

// The same rules with the two variables supplied (null: unset), for tests.
std::string username_from(const char* username_env, const char* user_env);

// The port the loopback server listens on, or none until it has bound.
Result<std::optional<std::uint16_t>> get_local_server_port(bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
