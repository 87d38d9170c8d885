#include "commands/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "runtime/blocking.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// Read size of the whole-file loop.
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Writes to one path are serialised through one of these, picked by the
// path's hash: two saves of one file never share the temporary file, and
// unrelated paths rarely wait for each other.
constexpr std::size_t kWriteLockStripes = 64;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // 0, or the errno of a failed close.
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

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
  if (S_ISDIR(mode)) return Error("Failed to open file: " + system_message(EISDIR));
  return Error("Failed to open file: not a regular file");
}

Result<std::string> read_file_blocking(const std::string& path) {
  if (auto valid = validate_path(path); !valid) return tl::unexpected(valid.error());
  struct stat measured {};
  if (::stat(path.c_str(), &measured) != 0)
    return fail("Failed to stat file: " + system_message(errno));
  if (static_cast<std::uint64_t>(measured.st_size) > kMaxReadFileBytes)
    return fail("File too large (>10MB)");
  if (auto refused = refuse_non_regular(measured.st_mode)) return tl::unexpected(*refused);

  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fail("Failed to open file: " + system_message(errno));
  // The path may name another file by now: what counts is the one opened.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return fail("Failed to open file: " + system_message(errno));
  if (auto refused = refuse_non_regular(opened.st_mode)) return tl::unexpected(*refused);
  if (static_cast<std::uint64_t>(opened.st_size) > kMaxReadFileBytes)
    return fail("File too large (>10MB)");

  const auto size = static_cast<std::size_t>(opened.st_size);
  const std::size_t header = std::min(size, kBinaryHeaderBytes);
  std::string text(header, '\0');
  for (std::size_t got = 0; got < header;) {
    const ssize_t n = read_some(fd.get(), text.data() + got, header - got);
    if (n < 0) return fail("Failed to read file header: " + system_message(static_cast<int>(-n)));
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
    if (n < 0) return fail("Failed to read file: " + system_message(static_cast<int>(-n)));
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

Result<void> write_file_blocking(const std::string& path, const std::string& content) {
  if (auto valid = validate_path(path); !valid) return tl::unexpected(valid.error());
  const std::string temp = path + std::string(kWriteTempSuffix);
  std::lock_guard hold(write_lock_for(path));

  const auto write_failed = [&](int err) {
    ::unlink(temp.c_str());
    return fail("Failed to write temp file: " + system_message(err));
  };
  // A temporary file left by an earlier crash goes first, so that the new one
  // is ours alone (O_EXCL also refuses to follow a link planted there).
  ::unlink(temp.c_str());
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return fail("Failed to write temp file: " + system_message(errno));

  // The replacement keeps the mode (an executable script stays executable)
  // and, where the system lets us, the owner of the file it replaces.
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return write_failed(errno);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
      (void)::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  if (int err = write_all(fd.get(), content); err != 0) return write_failed(err);
  // On disk before the rename: a crash then leaves the old or the new file,
  // never an empty one.
  if (::fsync(fd.get()) != 0) return write_failed(errno);
  if (int err = fd.close(); err != 0) return write_failed(err);

  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail("Failed to rename temp file: " + system_message(err));
  }
  return {};
}

}  // namespace

std::string system_message(int error_number) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not be in `buffer`.
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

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

Result<void> write_file(std::string path, std::string content) {
  return runtime::run_blocking<void>([path = std::move(path), content = std::move(content)] {
    return write_file_blocking(path, content);
  });
}

Result<void> create_directory(std::string path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail(system_message(ec.value()));
  return {};
}

}  // namespace quorvane::commands
