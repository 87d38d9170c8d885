/*
 * Brings a database's schema up to the version this build carries. Migration folders are checked
 * and turned into a gapless list numbered from 1, so the list's size is also the latest schema
 * version. migrate() compares that with the version stored in the file and runs the missing up
 * scripts in one transaction.
 */
#include "db/migrations.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace quorvane::db {

tl::expected<std::vector<Migration>, std::string> load_migrations(
    std::span<const MigrationFile> files) {
  std::vector<Migration> out;
  for (const MigrationFile& f : files) {
    const auto dash = f.folder.find('-');
    // Only the first dash splits the name: "0003-add-index" gives number 3, and the later dash
    // belongs to the name.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == f.folder.size())
      return tl::unexpected("folder name without number and name: " + std::string(f.folder));
    int number = 0;
    const char* first = f.folder.data();
    const auto [end, ec] = std::from_chars(first, first + dash, number);
    // Parsing must stop exactly at the dash, so "12a-x" is refused, as is a number too large for
    // int.
    if (ec != std::errc() || end != first + dash)
      return tl::unexpected("folder name without a number: " + std::string(f.folder));
    // Files must arrive already sorted, since nothing here reorders them. After two entries only
    // number 3 is accepted, so a gap or a duplicate fails.
    const int expected = static_cast<int>(out.size()) + 1;
    if (number != expected)
      return tl::unexpected("migration " + std::to_string(expected) + " expected, found " +
                            std::string(f.folder));
    out.push_back(Migration{number, std::string(f.folder), f.up, f.down});
  }
  if (out.empty()) return tl::unexpected(std::string("no migrations"));
  return out;
}

// Loaded once, on the first call; the reference stays valid until the program exits. A malformed
// embedded list aborts the process instead of reaching a database.
const std::vector<Migration>& embedded_migrations() {
  static const std::vector<Migration> migrations = [] {
    auto loaded = load_migrations(embedded_migration_files());
    if (!loaded) {
      std::fprintf(stderr, "Failed to load migrations from directory: %s\n",
                   loaded.error().c_str());
      std::abort();
    }
    return std::move(*loaded);
  }();
  return migrations;
}

// SQLite keeps this integer in the database header, and it is 0 in a new file, so every migration
// then runs.
sqlite::SqlResult<std::int64_t> user_version(sqlite::Connection& conn) {
  auto v = conn.query_row<std::int64_t>("PRAGMA user_version", {},
                                        [](const sqlite::Row& row) { return row.integer(0); });
  if (!v) return tl::unexpected(v.error());
  return v->value_or(0);
}

// Returns how many migrations ran, 0 when the schema is current. The list must be numbered from 1
// without gaps, as load_migrations() builds it.
DbResult<int> migrate(sqlite::Connection& conn, std::span<const Migration> migrations) {
  using F = DbError::MigrationFailure;
  const auto latest = static_cast<std::int64_t>(migrations.size());
  auto version = user_version(conn);
  if (!version)
    return tl::unexpected(
        DbError::migration(F::kStatementFailed, version.error().text, version.error().code));
  if (*version < 0)
    return tl::unexpected(
        DbError::migration(F::kInvalidVersion, "invalid user version " + std::to_string(*version)));
  if (*version == latest) return 0;
  if (*version > latest)
    return tl::unexpected(
        DbError::migration(F::kSchemaTooNew, "database schema version " + std::to_string(*version) +
                                                 " is newer than this build supports (" +
                                                 std::to_string(latest) + ")"));

  // Scripts run inside this transaction, so one containing its own BEGIN would fail.
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx)
    return tl::unexpected(
        DbError::migration(F::kStatementFailed, tx.error().text, tx.error().code));
  // Migration n sits at index n - 1, so the stored version is the index of the first missing one:
  // version 2 of 5 runs indexes 2, 3 and 4 and returns 3.
  for (auto i = static_cast<std::size_t>(*version); i < migrations.size(); ++i) {
    const Migration& m = migrations[i];
    if (auto r = conn.execute_batch(m.up); !r)
      // The transaction rolls back as `tx` goes out of scope.
      return tl::unexpected(DbError::migration(
          F::kStatementFailed, m.name + "/up.sql: " + r.error().text, r.error().code));
  }
  // The value is ours, not outside input: PRAGMA takes no parameters.
  if (auto r = conn.execute_batch("PRAGMA user_version = " + std::to_string(latest)); !r)
    return tl::unexpected(DbError::migration(F::kStatementFailed, r.error().text, r.error().code));
  // The version number commits together with the schema changes, so a failure leaves both as they
  // were.
  if (auto r = tx->commit(); !r)
    return tl::unexpected(DbError::migration(F::kStatementFailed, r.error().text, r.error().code));
  return static_cast<int>(latest - *version);
}

}  // namespace quorvane::db
