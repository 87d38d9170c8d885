/*
 * Moves a damaged database file and its write-ahead log to a free name beside it, so that a fresh
 * file can take the old path. The new name is built from the path and a time. Each candidate is
 * looked up first and then taken by a rename that refuses to replace, so a name taken in between
 * sends the loop on to the next number.
 */
#include "db/move_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quorvane::db {
namespace {

// 0, or errno. Falls back to a link and an unlink where the file system
// cannot rename without replacing.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel lacks the call. Other
  // errors are final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link() fails with EEXIST on a taken name, so the fallback refuses to replace too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

std::string io_error(int error_number) {
  return "IO error: " + std::string(std::strerror(error_number));
}

// An error other than ENOENT, such as EACCES, counts as present, so a name that cannot be checked
// is passed over.
bool present(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

}  // namespace

std::filesystem::path damaged_copy_path(const std::filesystem::path& path, runtime::UtcTime at) {
  // 2026-12-17T15:30:00Z, without its separators.
  std::string stamp = runtime::format_rfc3339(std::chrono::floor<std::chrono::seconds>(at));
  std::erase(stamp, '-');
  std::erase(stamp, ':');
  return path.string() + ".damaged-" + stamp;
}

Result<std::filesystem::path> move_damaged_aside(const std::filesystem::path& path,
                                                 runtime::UtcTime at) {
  const std::string from = path.string();
  const std::string from_wal = from + "-wal";
  const bool has_wal = present(from_wal);
  const std::string base = damaged_copy_path(path, at).string();
  for (int n = 1;; ++n) {
    // Tries base, then base-2, base-3 and so on.
    const std::string to = n == 1 ? base : base + "-" + std::to_string(n);
    const std::string to_wal = to + "-wal";
    // SQLite finds a log by its database's name plus "-wal", so both names must be free for the
    // pair to stay together.
    if (present(to) || present(to_wal)) continue;
    // The log first: left behind, it would be replayed into the fresh file.
    if (has_wal) {
      if (const int e = rename_no_replace(from_wal, to_wal); e == EEXIST)
        continue;
      else if (e != 0)
        return fail(io_error(e));
    }
    const int e = rename_no_replace(from, to);
    if (e != 0) {
      // Before a retry or an error the log goes back: the next round looks for it under its old
      // name, and a database still in place needs it.
      if (has_wal) (void)rename_no_replace(to_wal, from_wal);
      if (e == EEXIST) continue;
      return fail(io_error(e));
    }
    ::unlink((from + "-shm").c_str());
    return std::filesystem::path(to);
  }
}

}  // namespace quorvane::db
