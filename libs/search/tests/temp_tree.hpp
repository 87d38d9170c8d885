/*
 * Gives a test its own folder under /tmp, fills it through write() and mkdir(), and deletes it
 * with all its contents when the object goes out of scope.
 */
#pragma once
// A temporary folder with files written by relative path, removed at the end.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvane::search::testing {

class TempTree {
 public:
  TempTree() {
    // mkdtemp() writes the unique name over the X's, so this must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/quorvane-search-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
  }
  ~TempTree() {
    // The error_code overloads report failures here instead of throwing out of the destructor.
    std::error_code ec;
    // Folders made unreadable by a test must be opened again to go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(root_, ec);
  }
  // A copy would share the folder, and the first destructor to run would delete it under the
  // other.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void write(const std::string& relative, const std::string& content = "") const {
    const std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void mkdir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }

 private:
  std::string root_;
};

}  // namespace quorvane::search::testing
