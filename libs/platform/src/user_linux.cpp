/*
 * Looks up the real or effective user in the password database, growing the buffer up to a bound
 * while the entry does not fit. An empty home or shell becomes nullopt.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/user.hpp"

namespace quorvane::platform {
namespace {

std::optional<std::string> non_empty(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<UserEntry> current_user(Who who) {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const uid_t uid = who == Who::kReal ? ::getuid() : ::geteuid();
  // getpwuid_r returns its error instead of setting errno. From 16384 bytes, six doublings reach
  // the 1 MiB bound.
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    // A long entry (many groups' worth of text) needs a larger buffer.
    if (buffer.size() >= (1U << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_name == nullptr) return std::nullopt;
  return UserEntry{found->pw_name, non_empty(found->pw_dir), non_empty(found->pw_shell)};
}

}  // namespace quorvane::platform
