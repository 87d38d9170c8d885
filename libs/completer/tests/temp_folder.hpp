/*
 * Makes a uniquely named folder on construction and deletes it on destruction; the helpers fill it
 * through paths relative to it.
 */
#pragma once
// A temporary folder for file-system tests, removed with everything in it.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvane::completer::testing_support {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "completer-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error code, remove_all reports a failed removal without throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string at(const std::string& rel) const { return path_ + "/" + rel; }

  void file(const std::string& rel, mode_t mode = 0644) const {
    std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
    // The temporary stream closes at the end of this statement, so the content is written before
    // chmod sets the mode, which may forbid writing. chmod is also not subject to the umask.
    std::ofstream(at(rel)) << "x";
    chmod(at(rel).c_str(), mode);
  }
  void folder(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }
  // The target is stored as given and need not exist; a relative one resolves from the link's own
  // folder.
  void link(const std::string& target, const std::string& rel) const {
    std::filesystem::create_symlink(target, at(rel));
  }

 private:
  std::string path_;
};

}  // namespace quorvane::completer::testing_support
