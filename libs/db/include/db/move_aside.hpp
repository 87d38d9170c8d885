#pragma once
// Moving a damaged SQLite file out of the way so that a fresh one can take
// its place, without losing it: it goes beside itself, under a name no file
// has, with its write-ahead log; the shared-memory index goes (SQLite makes
// it anew).

#include <filesystem>

#include "runtime/result.hpp"
#include "runtime/time.hpp"

namespace quorvane::db {

// The name a damaged file is given beside the original: the file name,
// ".damaged-" and the UTC time, as 20261217T153000Z.
std::filesystem::path damaged_copy_path(const std::filesystem::path& path, runtime::UtcTime at);

// Renames `path` (and `path`-wal) to damaged_copy_path(), or that name with
// "-2", "-3", ... while one is taken; an existing file is never replaced,
// also when another process makes one meanwhile. Returns the new name, or
// "IO error: " and the system's message, when `path` stays where it was.
Result<std::filesystem::path> move_damaged_aside(const std::filesystem::path& path,
                                                 runtime::UtcTime at);

}  // namespace quorvane::db
