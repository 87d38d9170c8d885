/*
 * Makes directory paths with mode 0700 and swaps in whole files by way of a temporary sibling. The
 * two functions share no state and report failure differently: create_private_dirs returns an
 * Error naming the path, replace_private_file a bare errno, or 0.
 */
#include "runtime/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/unique_fd.hpp"

namespace quorvane::runtime {
namespace {

// The project's way of saying a failed system call: text, number, path.
Error os_error(int err, const std::filesystem::path& path) {
  return Error(describe_errno(err) + ": " + path.string());
}

}  // namespace

Result<void> create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // One mkdir per part, so none is made with the umask's wider mode.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
      return tl::unexpected(os_error(errno, current));
  }
  // EEXIST also comes back for a plain file, so what stands at the end of the path is checked
  // here. An empty `dir` skips the loop and fails here with ENOENT.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return tl::unexpected(os_error(errno, dir));
  if (!S_ISDIR(st.st_mode)) return tl::unexpected(os_error(ENOTDIR, dir));
  return {};
}

int replace_private_file(const std::filesystem::path& file, std::string_view text) {
  auto temporary = file;
  // A sibling name keeps the rename within one directory, so readers see the old text or the new.
  temporary += ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno;
  int err = 0;
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Closed on every path, but an earlier write error is the one reported.
  if (const int closed = fd.close(); err == 0) err = closed;
  if (err == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temporary.c_str());
  return err;
}

}  // namespace quorvane::runtime
