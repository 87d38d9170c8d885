#include "runtime/private_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvane::runtime {

Result<void> create_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // One mkdir per part, so none is made with the umask's wider mode.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(std::string(std::strerror(errno)) + ": " + current.string());
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return fail(std::string(std::strerror(errno)) + ": " + dir.string());
  if (!S_ISDIR(st.st_mode)) return fail("Not a directory: " + dir.string());
  return {};
}

}  // namespace quorvane::runtime
