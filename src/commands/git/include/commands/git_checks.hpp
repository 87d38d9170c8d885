#pragma once
// The argument checks of the git commands. Each returns nothing or the fixed
// text the interface shows; a command whose check fails runs nothing.

#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::commands {

// The folder exists (links followed) and is a directory:
// "Path does not exist: PATH" / "Path is not a directory: PATH".
Result<void> validate_repo_path(std::string_view path);

// A path inside a repository: refuses ".." anywhere ("Path traversal not
// allowed"), a leading "-" ("Path cannot start with -"), a rooted path
// ("/x", "C:\x", "\\server") ("Absolute paths not allowed") and NUL ("Null
// bytes not allowed in path"), tested in that order. The empty text passes.
// kAllowed lets a leading "-" through, for callers whose path can never be
// read as an option.
enum class LeadingDash { kRefused, kAllowed };
Result<void> validate_relative_path(std::string_view path,
                                    LeadingDash dash = LeadingDash::kRefused);

// "Invalid branch name" for "..", a leading "-" or a space; the empty name
// passes (git refuses it itself).
Result<void> validate_branch_name(std::string_view name);

}  // namespace quorvane::commands
