#pragma once
// Two small queries: the user's login name and the loopback server's port.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// `$USER` when set and valid UTF-8, else the name of the effective user in
// the password database, else the empty text. Never fails and reads the
// environment again on every call; answered on the delivering thread.
std::string get_username();

// The same rules with the environment and the password database supplied,
// for tests.
std::string username_from(const char* user_env,
                          const std::function<std::optional<std::string>()>& password_name);

// The port the loopback server listens on, or none until it has bound.
Result<std::optional<std::uint16_t>> get_local_server_port(bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
