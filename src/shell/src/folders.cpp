/*
 * Works out the base folders from the environment, creates private folders, reads whole files and
 * turns numeric directory codes into paths. folders_from_environment fills a Folders, which
 * resolve_directory then reads; for the user's own folders it first asks an optional callback.
 * Failed creates, opens and reads, and unknown codes, come back as failed Results with a message.
 */
#include "shell/folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "runtime/private_dir.hpp"

namespace quorvane::shell {
namespace fs = std::filesystem;
namespace {

fs::path env_path(const char* name) {
  const char* v = std::getenv(name);
  // XDG: a relative value is invalid and must be ignored.
  if (v == nullptr || v[0] != '/') return {};
  return v;
}

// The account entry is asked only when HOME is unset or relative, and the root is the last resort.
fs::path home_dir() {
  if (auto h = env_path("HOME"); !h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

}  // namespace

Folders folders_from_environment() {
  Folders f;
  // Home has to be filled first, since the data, config and cache fallbacks are built from it.
  f.home = home_dir();
  f.data = env_path("XDG_DATA_HOME");
  if (f.data.empty()) f.data = f.home / ".local/share";
  f.config = env_path("XDG_CONFIG_HOME");
  if (f.config.empty()) f.config = f.home / ".config";
  f.cache = env_path("XDG_CACHE_HOME");
  if (f.cache.empty()) f.cache = f.home / ".cache";
  f.runtime = env_path("XDG_RUNTIME_DIR");
  if (f.runtime.empty()) f.runtime = fs::temp_directory_path();
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  // The folder of the running binary, so resources are found beside it whatever the working
  // directory is; that directory only stands in when the link cannot be read.
  f.executable = ec ? fs::current_path() : exe.parent_path();
  f.resource = f.executable / "resources";
  return f;
}

Result<void> make_private_dir(const fs::path& dir) {
  // The data folder is often made here first, before the native side's
  // set-up: every part made is private, not only the last.
  if (auto made = runtime::create_private_dirs(dir); !made)
    return fail("cannot create " + dir.string() + ": " + made.error().text);
  // chmod ignores the umask, so the last folder ends up 0700 even if it existed before with a
  // wider mode.
  if (::chmod(dir.c_str(), 0700) != 0) return fail("cannot make " + dir.string() + " private");
  return {};
}

Result<std::string> read_whole_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("failed to open file at path: " + file.string());
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that arrived before any byte was read is no failure, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return fail("failed to read file at path: " + file.string());
    }
    // Only a read of zero bytes ends the loop. Short reads are appended and the loop goes on, so
    // the file size need not be known beforehand.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> resolve_directory(int code, const Folders& f,
                                      std::optional<std::string> (*user_dir)(int)) {
  // A null callback and one that returns no value both lead to the fallback under home.
  auto user = [&](const fs::path& fallback) -> std::string {
    if (user_dir != nullptr) {
      if (auto d = user_dir(code)) return *d;
    }
    return fallback.string();
  };
  // Codes 4 and 5 give the same folder, and so do 14 and 15. Only the cases that go through user()
  // consult the callback.
  switch (code) {
    case 1:
      return user(f.home / "Music");
    case 2:
      return f.cache.string();
    case 3:
      return f.config.string();
    case 4:
      return f.data.string();
    case 5:
      return f.data.string();
    case 6:
      return user(f.home / "Documents");
    case 7:
      return user(f.home / "Downloads");
    case 8:
      return user(f.home / "Pictures");
    case 9:
      return user(f.home / "Public");
    case 10:
      return user(f.home / "Videos");
    case 11:
      return f.resource.string();
    case 12:
      return fs::temp_directory_path().string();
    case 13:
      return f.app_config().string();
    case 14:
      return f.app_data().string();
    case 15:
      return f.app_data().string();
    case 16:
      return f.app_cache().string();
    case 17:
      return f.app_log().string();
    case 18:
      return user(f.home / "Desktop");
    case 19:
      return f.executable.string();
    case 20:
      return (f.data / "fonts").string();
    case 21:
      return f.home.string();
    case 22:
      return f.runtime.string();
    case 23:
      return user(f.home / "Templates");
    default:
      return fail("unknown path");
  }
}

}  // namespace quorvane::shell
