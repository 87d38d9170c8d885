#include "runtime/private_dir.hpp"

#include <sys/stat.h>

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
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return tl::unexpected(os_error(errno, dir));
  if (!S_ISDIR(st.st_mode)) return tl::unexpected(os_error(ENOTDIR, dir));
  return {};
}

}  // namespace quorvane::runtime
