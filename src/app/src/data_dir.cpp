/*
 * Finds the user's home and data folders. Variables are read through an EnvLookup, so a caller can
 * supply values other than the process's own.
 */
#include "app/data_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "platform/user.hpp"

namespace quorvane::app {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end in a null byte, which getenv requires, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  // An empty HOME counts as unset, and the account's own entry is asked next.
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (auto user = platform::current_user(); user && user->home)
    return std::filesystem::path(*user->home);
  return std::nullopt;
}

Result<std::filesystem::path> data_home(const EnvLookup& env) {
  // XDG base directories must be absolute; a relative value is ignored.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return std::filesystem::path(*xdg);
  auto home = home_dir(env);
  if (!home) return fail("Failed to resolve app data directory");
  // With HOME=/home/u and no usable XDG_DATA_HOME this gives /home/u/.local/share.
  return *home / ".local" / "share";
}

}  // namespace quorvane::app
