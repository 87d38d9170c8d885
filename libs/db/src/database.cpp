#include "db/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/migrations.hpp"
#include "runtime/private_dir.hpp"
#include "runtime/unique_fd.hpp"

namespace quorvane::db {
namespace {

// local.db holds the user's paths and commands: only the
// user may read it (its folder is made private too).
constexpr mode_t kFileMode = 0600;

DbError io_error(int err, const std::filesystem::path& path) {
  return DbError::io(runtime::describe_errno(err) + ": " + path.string());
}

// SQLite would create the file with the umask's mode; make it ourselves so
// it starts private. Its -wal and -shm files take the same mode.
DbResult<void> create_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return {};
  return tl::unexpected(io_error(errno, path));
}

}  // namespace

DbResult<Database> Database::open(const std::filesystem::path& path) {
  if (auto ok = sqlite::check_path(path); !ok) return tl::unexpected(DbError::sqlite(ok.error()));
  if (path.has_parent_path()) {
    if (auto ok = runtime::create_private_dirs(path.parent_path()); !ok)
      return tl::unexpected(DbError::io(ok.error().text));
  }
  if (auto ok = create_private_file(path); !ok) return tl::unexpected(ok.error());

  using C = sqlite::Connection;
  auto conn = C::open(path, C::kReadWrite | C::kCreate | C::kUri | C::kNoMutex);
  if (!conn) return tl::unexpected(DbError::sqlite(conn.error()));
  conn->set_busy_timeout(kBusyTimeoutMs);

  // Removing a project removes its dependent rows itself; the declared
  // cascade must not fire on top of that.
  if (auto fk = conn->execute_batch("PRAGMA foreign_keys = OFF"); !fk)
    return tl::unexpected(DbError::sqlite(fk.error()));

  // Migrate before switching the journal: a file from a newer build is
  // refused without a single byte of it changed. Nor may closing the
  // refused file fold its write-ahead log into it: that waits for a
  // successful open.
  sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (auto m = migrate(*conn, embedded_migrations()); !m) return tl::unexpected(m.error());
  // The mode SQLite reports back is of no interest: WAL where the file
  // system allows it, the old journal otherwise.
  auto wal = conn->query_row<int>("PRAGMA journal_mode = WAL", {},
                                  [](const sqlite::Row&) -> sqlite::SqlResult<int> { return 0; });
  if (!wal) return tl::unexpected(DbError::sqlite(wal.error()));
  sqlite3_db_config(conn->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return Database(std::move(*conn));
}

}  // namespace quorvane::db
