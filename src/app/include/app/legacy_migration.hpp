#pragma once
// Carrying over the data of the product's earlier name: local.db from the
// folder "com.ambrelatte" beside the data folder, command-history.sqlite and
// terminal-history from "ambrelatte/data" in the per-user data base folder.
//
// Rules: nothing that exists in the data folder is ever replaced, the legacy
// data is never deleted (a rename moves it, a copy leaves it), and an item
// counts as carried over only once it is complete: a copy is made under a
// temporary name and renamed into place at the end. A database travels with
// its write-ahead log, which may hold committed rows. Links are copied as
// links, never followed, so a link cycle cannot hang start-up.

#include <filesystem>
#include <system_error>
#include <vector>

namespace quorvane::app {

struct LegacyMove {
  std::filesystem::path source;
  std::filesystem::path destination;
  bool database = false;  // carries its -wal and -shm files along
  friend bool operator==(const LegacyMove&, const LegacyMove&) = default;
};

// The moves to make, in the fixed order local.db, command-history.sqlite,
// terminal-history; changes nothing on disk. An empty legacy path is skipped.
std::vector<LegacyMove> plan_legacy_moves(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& first_legacy,
                                          const std::filesystem::path& second_legacy);

// Carries the moves out in order; every failure is logged and skipped.
void run_legacy_moves(const std::vector<LegacyMove>& moves);

// Copies a file, a link (as a link) or a whole folder tree; the first error
// ends the copy.
std::error_code copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace quorvane::app
