#pragma once
// DbError: the error of every database operation. Its display form is what
// callers show: "SQLite error: ", "Migration error: " or "IO error: "
// followed by the cause.

#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "db/sqlite.hpp"
#include "runtime/result.hpp"

namespace quorvane::db {

class DbError {
 public:
  enum class Kind { kSqlite, kMigration, kIo };
  // What went wrong in the migration runner; kNone for the other kinds.
  enum class MigrationFailure { kNone, kSchemaTooNew, kInvalidVersion, kStatementFailed };

  static DbError sqlite(sqlite::SqliteError cause) {
    DbError e(Kind::kSqlite, std::move(cause.text));
    e.sqlite_code_ = cause.code;
    return e;
  }
  // `sqlite_code`: SQLite's code when a statement of the migration failed.
  static DbError migration(MigrationFailure failure, std::string cause, int sqlite_code = 0) {
    DbError e(Kind::kMigration, std::move(cause));
    e.failure_ = failure;
    e.sqlite_code_ = sqlite_code;
    return e;
  }
  static DbError io(std::string cause) { return DbError(Kind::kIo, std::move(cause)); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] MigrationFailure migration_failure() const { return failure_; }
  // The file was migrated by a newer build: start-up tells the user to
  // update instead of treating it as a broken database.
  [[nodiscard]] bool schema_too_new() const { return failure_ == MigrationFailure::kSchemaTooNew; }
  [[nodiscard]] const std::string& cause() const { return cause_; }
  // SQLite's extended result code behind the error; 0 when none.
  [[nodiscard]] int sqlite_code() const { return sqlite_code_; }

  [[nodiscard]] std::string display() const {
    switch (kind_) {
      case Kind::kSqlite:
        return "SQLite error: " + cause_;
      case Kind::kMigration:
        return "Migration error: " + cause_;
      case Kind::kIo:
        return "IO error: " + cause_;
    }
    return cause_;
  }
  // The display form as the project's Error, for command results.
  [[nodiscard]] Error to_error() const { return Error(display()); }

  friend bool operator==(const DbError&, const DbError&) = default;

 private:
  DbError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind_;
  MigrationFailure failure_ = MigrationFailure::kNone;
  std::string cause_;
  int sqlite_code_ = 0;
};

template <class T>
using DbResult = tl::expected<T, DbError>;

}  // namespace quorvane::db
