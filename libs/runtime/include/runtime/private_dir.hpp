#pragma once
// Folders the program keeps its own files in are the user's alone.

#include <filesystem>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::runtime {

// Creates `dir` and each of its missing parents with mode 0700; folders
// that exist keep their mode. Fails when a part cannot be made or `dir` is
// not a folder.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// Replaces `file` with `text` through a temporary file beside it (mode 0600)
// and a rename, so a crash or a full disk leaves the old text or the new
// one, never a cut one. No fsync. 0, or the errno of the step that failed;
// the temporary file never stays behind.
[[nodiscard]] int replace_private_file(const std::filesystem::path& file, std::string_view text);

}  // namespace quorvane::runtime
