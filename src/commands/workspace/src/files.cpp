#include "commands/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "bridge/registry.hpp"
#include "runtime/blocking.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// Read size of the whole-file loop.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Writes to one path are serialised through one of these, picked by the
// path's hash: two saves of one file never share the temporary file, and
// unrelated paths rarely wait for each other.
constexpr std::size_t kWriteLockStripes = 64;

// Bytes read, 0 at the end of the file, or -errno.
ssize_t read_some(int fd, char* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const int len = runtime::utf8_sequence(text, i);
    if (len <= 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// Folders cannot be opened as files; anything else that is not a regular
// file (a FIFO, a device) could block the read or never end, so it is
// refused before any byte is read.
std::optional<Error> refuse_non_regular(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return Error("Failed to open file: " + runtime::describe_errno(EISDIR));
  return Error("Failed to open file: not a regular file");
}

Result<std::string> read_file_blocking(const std::string& path) {
  if (auto valid = validate_path(path); !valid) return tl::unexpected(valid.error());
  struct stat measured {};
  if (::stat(path.c_str(), &measured) != 0)
    return fail("Failed to stat file: " + runtime::describe_errno(errno));
  if (static_cast<std::uint64_t>(measured.st_size) > kMaxReadFileBytes)
    return fail("File too large (>10MB)");
  if (auto refused = refuse_non_regular(measured.st_mode)) return tl::unexpected(*refused);

  runtime::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fail("Failed to open file: " + runtime::describe_errno(errno));
  // The path may name another file by now: what counts is the one opened.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0)
    return fail("Failed to open file: " + runtime::describe_errno(errno));
  if (auto refused = refuse_non_regular(opened.st_mode)) return tl::unexpected(*refused);
  if (static_cast<std::uint64_t>(opened.st_size) > kMaxReadFileBytes)
    return fail("File too large (>10MB)");

  const auto size = static_cast<std::size_t>(opened.st_size);
  const std::size_t header = std::min(size, kBinaryHeaderBytes);
  std::string text(header, '\0');
  for (std::size_t got = 0; got < header;) {
    const ssize_t n = read_some(fd.get(), text.data() + got, header - got);
    if (n < 0)
      return fail("Failed to read file header: " + runtime::describe_errno(static_cast<int>(-n)));
    if (n == 0) return fail("Failed to read file header: early eof");
    got += static_cast<std::size_t>(n);
  }
  if (text.find('\0') != std::string::npos) return fail("Binary file detected");

  // The rest comes from the same handle, bounded: a file that grew past the
  // limit since it was measured is refused, not read without end.
  text.reserve(size + 1);
  std::array<char, kReadChunkBytes> chunk{};
  for (;;) {
    const ssize_t n = read_some(fd.get(), chunk.data(), chunk.size());
    if (n < 0) return fail("Failed to read file: " + runtime::describe_errno(static_cast<int>(-n)));
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    if (text.size() > kMaxReadFileBytes) return fail("File too large (>10MB)");
  }
  if (!is_valid_utf8(text)) return fail("Failed to read file: stream did not contain valid UTF-8");
  return text;
}

std::mutex& write_lock_for(const std::string& path) {
  static std::array<std::mutex, kWriteLockStripes> stripes;
  return stripes[std::hash<std::string>{}(path) % kWriteLockStripes];
}

// The umask, read without changing it: setting and restoring it would race
// with every other thread that creates files.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// The file a save lands in: links at the path are followed to their target,
// a dangling one to the file it would name, so the link itself stays.
Result<std::string> resolve_links(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return fail("Failed to write file: " + runtime::describe_errno(errno));
    link.resize(static_cast<std::size_t>(n));
    if (link.empty() || link.front() != '/')
      link = std::filesystem::path(target).parent_path().string() + "/" + link;
    target = std::move(link);
  }
  return fail("Failed to write file: " + runtime::describe_errno(ELOOP));
}

// Whether the file still holds what the caller read: its hash is compared,
// so a touch without a change does not count. A file gone since is not a
// change that a save could destroy.
Result<bool> still_as_read(const std::string& target, const std::string& expected_hash) {
  runtime::UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return true;
    return fail("Failed to write file: " + runtime::describe_errno(errno));
  }
  std::string text;
  std::array<char, kReadChunkBytes> chunk{};
  for (;;) {
    const ssize_t n = read_some(fd.get(), chunk.data(), chunk.size());
    if (n < 0)
      return fail("Failed to write file: " + runtime::describe_errno(static_cast<int>(-n)));
    if (n == 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
    // Larger than any buffer that could have been read.
    if (text.size() > kMaxReadFileBytes) return false;
  }
  return content_hash(text) == expected_hash;
}

// Rewrites the file itself: its inode, and with it every hard link, the owner
// and the permissions stay. The space is claimed first, so that a full disk
// fails the save before the old bytes are touched.
Result<void> write_in_place(const std::string& target, const std::string& content) {
  runtime::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fail("Failed to write file: " + runtime::describe_errno(errno));
  if (!content.empty()) {
    const int err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(content.size()));
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL)
      return fail("Failed to write file: " + runtime::describe_errno(err));
  }
  if (int err = write_all(fd.get(), content); err != 0)
    return fail("Failed to write file: " + runtime::describe_errno(err));
  if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 || ::fsync(fd.get()) != 0)
    return fail("Failed to write file: " + runtime::describe_errno(errno));
  if (int err = fd.close(); err != 0)
    return fail("Failed to write file: " + runtime::describe_errno(err));
  return {};
}

// Writes a new file beside the target and renames it over the target, so a
// reader sees the old or the new file, never a part. `old` is the file it
// replaces, if any: its mode and group carry over. The temporary name is
// made unique, so it is never a file of the user's or another save's.
Result<void> write_by_rename(const std::string& target, const std::string& content,
                             const std::optional<struct stat>& old, bool* fall_back) {
  std::string temp = target + std::string(kWriteTempSuffix) + "-XXXXXX";
  runtime::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return fail("Failed to write temp file: " + runtime::describe_errno(errno));
  const auto write_failed = [&](int err) {
    ::unlink(temp.c_str());
    return fail("Failed to write temp file: " + runtime::describe_errno(err));
  };
  const mode_t mode = old ? old->st_mode & 07777 : 0666 & ~current_umask();
  if (::fchmod(fd.get(), mode) != 0) return write_failed(errno);
  if (old && old->st_gid != ::getegid() &&
      ::fchown(fd.get(), static_cast<uid_t>(-1), old->st_gid) != 0) {
    // Not a member of the file's group: only a write in place keeps it.
    ::unlink(temp.c_str());
    *fall_back = true;
    return {};
  }
  if (int err = write_all(fd.get(), content); err != 0) return write_failed(err);
  // On disk before the rename: a crash then leaves the old or the new file,
  // never an empty one.
  if (::fsync(fd.get()) != 0) return write_failed(errno);
  if (int err = fd.close(); err != 0) return write_failed(err);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("Failed to rename temp file: " + runtime::describe_errno(err));
  }
  return {};
}

Result<void> write_file_blocking(const std::string& path, const std::string& content,
                                 const std::optional<std::string>& expected_hash) {
  if (auto valid = validate_path(path); !valid) return tl::unexpected(valid.error());
  if (content.size() > kMaxReadFileBytes) return fail("File too large (>10MB)");
  auto target = resolve_links(path);
  if (!target) return tl::unexpected(target.error());
  std::lock_guard hold(write_lock_for(*target));

  std::optional<struct stat> old;
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) {
    // A FIFO would block the save and a device would take the bytes; a
    // folder is left to fail at the rename.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return fail("Failed to write file: not a regular file");
    if (S_ISREG(st.st_mode)) {
      old = st;
      if (::access(target->c_str(), W_OK) != 0)
        return fail("Failed to write file: " + runtime::describe_errno(errno));
    }
  } else if (errno != ENOENT) {
    return fail("Failed to write file: " + runtime::describe_errno(errno));
  }
  if (expected_hash && old) {
    auto same = still_as_read(*target, *expected_hash);
    if (!same) return tl::unexpected(same.error());
    if (!*same) return fail(std::string(kChangedOnDisk));
  }

  // Another link, another owner or a folder we may not write: a rename
  // would split the link, take the file over or fail.
  const std::string folder = std::filesystem::path(*target).parent_path().string();
  const bool folder_writable = ::access(folder.empty() ? "/" : folder.c_str(), W_OK) == 0;
  if (old && (old->st_nlink > 1 || old->st_uid != ::geteuid() || !folder_writable))
    return write_in_place(*target, content);
  bool fall_back = false;
  auto written = write_by_rename(*target, content, old, &fall_back);
  if (fall_back) return write_in_place(*target, content);
  return written;
}

}  // namespace

Result<void> validate_path(std::string_view path) {
  if (path.find("..") != std::string_view::npos) return fail("Path traversal not allowed");
  if (path.find('\0') != std::string_view::npos) return fail("Null bytes not allowed in path");
  if (path.empty() || path.front() != '/') return fail("Path must be absolute");
  return {};
}

Result<std::string> read_file(std::string path) {
  return runtime::run_blocking<std::string>(
      [path = std::move(path)] { return read_file_blocking(path); });
}

std::string content_hash(std::string_view text) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bridge::fnv1a64(text)));
  return hex;
}

Result<void> write_file(std::string path, std::string content,
                        std::optional<std::string> expected_hash) {
  return runtime::run_blocking<void>([path = std::move(path), content = std::move(content),
                                      expected_hash = std::move(expected_hash)] {
    return write_file_blocking(path, content, expected_hash);
  });
}

Result<void> create_directory(std::string path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(runtime::describe_errno(ec.value()));
  return {};
}

}  // namespace quorvane::commands
