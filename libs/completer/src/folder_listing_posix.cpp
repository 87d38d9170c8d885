/*
 * Reads folders through one open descriptor: open_folder yields an owning handle, and both listing
 * functions loop over readdir and query entries relative to that descriptor. They differ on links:
 * list_folder reports the link itself, regular_files its target.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "folder_listing.hpp"

namespace quorvane::completer::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

Dir open_folder(const std::string& path) {
  // The system would stop reading the path at a NUL and open another folder.
  if (path.find('\0') != std::string::npos) return nullptr;
  // O_DIRECTORY makes anything but a folder fail here; O_CLOEXEC keeps the descriptor out of
  // programs the process starts.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  // On success the stream owns fd and closedir releases it; on failure it is still ours to close.
  if (!d) close(fd);
  return Dir(d);
}

bool is_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const std::string& path) {
  Dir dir = open_folder(path);
  if (!dir) return std::nullopt;
  std::vector<FolderEntry> out;
  const int fd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (!e) break;  // the end, or an error: keep what was read
    if (is_dot(e->d_name)) continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      // Some file systems leave the type out of the listing.
      struct stat st {};
      // Not following links matches d_type, which reports a link as a link.
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      folder = S_ISDIR(st.st_mode);
    }
    out.push_back(FolderEntry{e->d_name, folder});
  }
  return out;
}

std::vector<std::string> regular_files(const std::string& folder, bool executable_only) {
  std::vector<std::string> out;
  Dir dir = open_folder(folder);
  if (!dir) return out;
  const int fd = dirfd(dir.get());
  for (;;) {
    const dirent* e = readdir(dir.get());
    if (!e) break;
    if (is_dot(e->d_name)) continue;
    struct stat st {};
    // Flags of 0 follow links, so a dangling one fails and is skipped. Folders must go here, since
    // they can pass the X_OK test below.
    if (fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    // AT_EACCESS tests the effective user and group, not the real ones.
    if (executable_only && faccessat(fd, e->d_name, X_OK, AT_EACCESS) != 0) continue;
    out.emplace_back(e->d_name);
  }
  return out;
}

}  // namespace quorvane::completer::platform
