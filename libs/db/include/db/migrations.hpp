#pragma once
// The schema migrations of local.db, embedded in the program at build time
// from libs/db/migrations/NN-name/{up,down}.sql, and the runner that applies
// them over PRAGMA user_version (the number of migrations applied).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.hpp"
#include "db/sqlite.hpp"

namespace quorvane::db {

// One embedded folder as the build found it.
struct MigrationFile {
  std::string_view folder;  // "01-init"
  std::string_view up;
  std::optional<std::string_view> down;  // loaded with the others, never run
};

// The folders in name order, exactly as embedded.
[[nodiscard]] std::span<const MigrationFile> embedded_migration_files();

struct Migration {
  int number = 0;
  std::string name;  // the folder name
  std::string_view up;
  std::optional<std::string_view> down;
};

// Checks the folders: named "NN-name", numbered 1..N with no gap and no
// number twice, each with an up script. Returns them in order, or a text
// naming the first defect.
[[nodiscard]] tl::expected<std::vector<Migration>, std::string> load_migrations(
    std::span<const MigrationFile> files);

// The embedded migrations. Their content is fixed by the build, so a defect
// is the build's: the program stops with "Failed to load migrations from
// directory".
[[nodiscard]] const std::vector<Migration>& embedded_migrations();

// Brings the connection's schema to migrations.size(): all pending up
// scripts run in one deferred transaction, then user_version is set and the
// transaction committed; on any failure it rolls back and nothing pending
// stays applied. A negative version fails with kInvalidVersion, a version
// above the newest migration with kSchemaTooNew (no statement runs), a
// failing script with kStatementFailed naming the script. Returns the count of
// migrations applied.
[[nodiscard]] DbResult<int> migrate(sqlite::Connection& conn,
                                    std::span<const Migration> migrations);

// PRAGMA user_version of the connection's main database.
[[nodiscard]] sqlite::SqlResult<std::int64_t> user_version(sqlite::Connection& conn);

}  // namespace quorvane::db
