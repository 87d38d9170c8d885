#include "commands/misc.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/user.hpp"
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

std::optional<std::string> password_database_name() {
  auto user = platform::current_user(platform::Who::kEffective);
  if (!user) return std::nullopt;
  return user->name;
}

}  // namespace

std::string username_from(const char* user_env,
                          const std::function<std::optional<std::string>()>& password_name) {
  if (user_env != nullptr && valid_utf8(user_env)) return user_env;
  auto name = password_name();
  if (name && valid_utf8(*name)) return *name;
  return "";
}

std::string get_username() { return username_from(std::getenv("USER"), password_database_name); }

Result<std::optional<std::uint16_t>> get_local_server_port(bridge::Managed<app::AppState> state) {
  auto port = state->server_port.lock();
  if (!port) return tl::unexpected(port.error());
  return **port;
}

}  // namespace quorvane::commands
