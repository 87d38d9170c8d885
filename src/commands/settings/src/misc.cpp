/*
 * Looks up the user's name in the environment and the local server's port in the shared state.
 */
#include "commands/misc.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The first variable that is set and valid UTF-8 wins, USERNAME before USER; one set to empty text
// counts, so it answers "" without trying the next.
std::string username_from(const char* username_env, const char* user_env) {
  for (const char* value : {username_env, user_env})
    if (value != nullptr && valid_utf8(value)) return value;
  return "";
}

std::string get_username() { return username_from(std::getenv("USERNAME"), std::getenv("USER")); }

Result<std::optional<std::uint16_t>> get_local_server_port(bridge::Managed<app::AppState> state) {
  auto port = state->server_port.lock();
  if (!port) return tl::unexpected(port.error());
  return **port;
}

}  // namespace quorvane::commands
