#pragma once
// Folders the program keeps its own files in are the user's alone.

#include <filesystem>

#include "runtime/result.hpp"

namespace quorvane::runtime {

// Creates `dir` and each of its missing parents with mode 0700; folders
// that exist keep their mode. Fails when a part cannot be made or `dir` is
// not a folder.
Result<void> create_private_dirs(const std::filesystem::path& dir);

}  // namespace quorvane::runtime
