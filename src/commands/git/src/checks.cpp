/*
 * Checks the arguments of git commands before anything runs. The folder check asks the file
 * system; the path and branch name checks look at the text alone. Each answers the text of the
 * first rule broken.
 */
#include <sys/stat.h>

#include <string>

#include "commands/git_checks.hpp"

namespace quorvane::commands {

// stat follows links, so a link to a folder passes. The empty path fails as missing.
Result<void> validate_repo_path(std::string_view path) {
  struct stat st {};
  // A path holding NUL cannot name a file; it reads as missing.
  if (path.find('\0') != std::string_view::npos || ::stat(std::string(path).c_str(), &st) != 0)
    return fail("Path does not exist: " + std::string(path));
  if (!S_ISDIR(st.st_mode)) return fail("Path is not a directory: " + std::string(path));
  return {};
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// ".." is refused anywhere, even inside a name such as "a..b". Empty text passes. Drive and
// double-separator forms count as absolute: "C:/x" is refused, "C:x" is not.
Result<void> validate_relative_path(std::string_view path, LeadingDash dash) {
  if (path.find("..") != std::string_view::npos) return fail("Path traversal not allowed");
  if (path.empty()) return {};
  if (path.front() == '-' && dash == LeadingDash::kRefused) return fail("Path cannot start with -");
  // "/x" is rooted here; "\x" stays a file name, as on this system it is one.
  const bool rooted =
      path.front() == '/' || (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) ||
      (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2]));
  if (rooted) return fail("Absolute paths not allowed");
  if (path.find('\0') != std::string_view::npos) return fail("Null bytes not allowed in path");
  return {};
}

// Covers only a few of git's naming rules; git judges the rest. "feature/x" and the empty name
// pass, "a..b" and "my branch" do not.
Result<void> validate_branch_name(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return fail("Invalid branch name");
  if (name.empty()) return {};
  if (name.front() == '-' || name.find(' ') != std::string_view::npos)
    return fail("Invalid branch name");
  return {};
}

}  // namespace quorvane::commands
