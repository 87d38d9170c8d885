/*
 * Finds a program by name the way a PATH lookup does, except that only absolute folders count.
 * search_folders() splits the value and find_program() takes the first folder holding an
 * executable regular file.
 */
#include "platform/search_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::platform {

// The views point into `path_value`, which must outlive them. "/bin::lib:/usr/bin" gives "/bin"
// and "/usr/bin".
std::vector<std::string_view> search_folders(std::string_view path_value) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from <= path_value.size()) {
    auto to = path_value.find(':', from);
    if (to == std::string_view::npos) to = path_value.size();
    const auto folder = path_value.substr(from, to - from);
    if (!folder.empty() && folder.front() == '/') out.push_back(folder);
    from = to + 1;
  }
  return out;
}

std::optional<std::string> find_program(std::string_view name, std::string_view path_value) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const auto folder : search_folders(path_value)) {
    std::string candidate(folder);
    if (candidate.back() != '/') candidate.push_back('/');
    candidate += name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace quorvane::platform
