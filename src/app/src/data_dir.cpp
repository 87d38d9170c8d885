#include "app/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quorvane::app {
namespace {
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::filesystem::path> home_dir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

Result<std::filesystem::path> data_home(const EnvLookup& env) {
  // The base directory specification ignores a relative value.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return std::filesystem::path(*xdg);
  auto home = home_dir(env);
  if (!home) return fail("Failed to resolve app data directory");
  return *home / ".local" / "share";
}

Result<DataDir> resolve_data_dir(const EnvLookup& env) {
  if (auto v = env("QUORVANE_DATA_DIR")) {
    const auto trimmed = trim(*v);
    if (!trimmed.empty()) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(std::filesystem::path(std::string(trimmed)), ec);
      if (ec) return fail("Failed to resolve app data directory");
      return DataDir{absolute, true};
    }
  }
  auto base = data_home(env);
  if (!base) return tl::unexpected(base.error());
  return DataDir{*base / std::string(kAppIdentifier), false};
}

Result<void> create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  const bool created = std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  if (created) ::chmod(dir.c_str(), 0700);
  return {};
}

}  // namespace quorvane::app
