#pragma once
// The folders the shell and its plugins use, from the XDG variables with
// their standard defaults.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace quorvane::shell {

struct Folders {
  std::filesystem::path home;
  std::filesystem::path data;        // $XDG_DATA_HOME
  std::filesystem::path config;      // $XDG_CONFIG_HOME
  std::filesystem::path cache;       // $XDG_CACHE_HOME
  std::filesystem::path runtime;     // $XDG_RUNTIME_DIR, else the temporary folder
  std::filesystem::path resource;    // files shipped beside the program
  std::filesystem::path executable;  // folder of the running program

  [[nodiscard]] std::filesystem::path app_data() const { return data / "com.quorvane"; }
  [[nodiscard]] std::filesystem::path app_config() const { return config / "com.quorvane"; }
  [[nodiscard]] std::filesystem::path app_cache() const { return cache / "com.quorvane"; }
  [[nodiscard]] std::filesystem::path app_log() const { return app_data() / "logs"; }
  [[nodiscard]] std::filesystem::path web_data() const { return app_data() / "webview"; }
  [[nodiscard]] std::filesystem::path web_cache() const { return app_cache() / "webview"; }
};

// From the environment of this process.
Folders folders_from_environment();

// Creates `dir` and its missing parents, and makes `dir` itself 0700 even
// when it existed with a wider mode.
Result<void> make_private_dir(const std::filesystem::path& dir);

// The whole content of a file; fails with why.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// The folder of a directory code of the interface's path plugin (1 audio,
// 2 cache, 3 config, 4 data, 5 local data, 6 documents, 7 downloads,
// 8 pictures, 9 public, 10 videos, 11 resources, 12 temporary, 13 app
// config, 14 app data, 15 app local data, 16 app cache, 17 app log,
// 18 desktop, 19 executable, 20 fonts, 21 home, 22 runtime, 23 templates).
// `user_dir` answers the XDG user directories (documents, downloads, ...).
Result<std::string> resolve_directory(int code, const Folders& folders,
                                      std::optional<std::string> (*user_dir)(int code) = nullptr);

}  // namespace quorvane::shell
