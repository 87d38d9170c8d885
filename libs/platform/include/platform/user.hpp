#pragma once
// The current user as the password database knows them.

#include <optional>
#include <string>

namespace quorvane::platform {

struct UserEntry {
  std::string name;                  // login name
  std::optional<std::string> home;   // absent when empty
  std::optional<std::string> shell;  // absent when empty
};

// Whose entry: the real user (who started the program) or the effective one
// (whose rights it runs with); they differ only under set-user-id.
enum class Who { kReal, kEffective };

// The password-database entry of the current user, or nullopt when there is
// none. Thread-safe (reads through the reentrant interface).
std::optional<UserEntry> current_user(Who who = Who::kReal);

}  // namespace quorvane::platform
