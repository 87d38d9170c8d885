/*
 * Adds a bundled snippet to the end of the user's shell start-up file. installer_environment
 * collects the shell and folders, and install_shell_integration_in works from that struct, so it
 * can be run against other folders. It picks the snippet and start-up file by shell kind, reads
 * both, stops if a marker shows an earlier install, and only then writes. The write is a rename
 * over the old file or, where that would change what the file is, an append to it.
 */
#include "commands/shell_integration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "commands/shell_kind.hpp"
#include "log/log.hpp"
#include "pty/shell.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace fs = std::filesystem;
namespace {

// Paths are bytes and need not be UTF-8. This form is for messages, the log and results; files are
// opened by the original path.
std::string shown(const fs::path& p) { return runtime::lossy_utf8(p.string()); }

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream need not set errno when opening fails, so zero falls back to ENOENT and the message
  // still gives a reason.
  if (!in) return fail(std::strerror(errno != 0 ? errno : ENOENT));
    // GCC 12 at -O2 sees the end iterator's empty buffer pointer reach a read
    // inside the string's range constructor (-Wnull-dereference); it never does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#pragma GCC diagnostic pop
  if (in.bad()) return fail(std::strerror(errno));
  return text;
}

// Writes `content` to a new file beside `target` and renames it over, so a
// crash or a full disk leaves the old file whole.
Result<void> replace_file(const fs::path& target, std::string_view content, mode_t mode) {
  // The temporary file sits in the target's own folder because rename can't cross file systems.
  // For .bashrc the template is "..bashrc.quorvane-XXXXXX", and mkstemp overwrites the six X in
  // place, so temp then holds the real name.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".quorvane-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(std::strerror(errno));
  // Takes the code by value, since close and unlink may change errno before the message is built.
  auto failed = [&](int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(std::strerror(code));
  };
  std::size_t written = 0;
  while (written < content.size()) {
    // write may take fewer bytes than asked. If 4 of 10 go out, the next round starts at offset 4
    // with 6 left.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file with mode 0600, so the wanted mode has to be set here. The fsync
  // comes before the rename so that the name doesn't point at content that hasn't reached the
  // disk.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return failed(errno);
  // The descriptor must not be closed a second time after this, so the failure path here only
  // unlinks and doesn't go through failed.
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return fail(std::strerror(code));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return fail(std::strerror(code));
  }
  return {};
}

// Adds `tail` to the end of the file itself: its inode, links, owner and
// mode stay.
Result<void> append_in_place(const fs::path& target, std::string_view tail) {
  // O_APPEND puts each write at the file's current end. Without O_CREAT the file must already
  // exist, which holds because the caller picks this path only after stat has succeeded.
  const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  while (!tail.empty()) {
    const ssize_t n = ::write(fd, tail.data(), tail.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return fail(std::strerror(code));
    }
    tail.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace

// Folders that can't be found stay unset and don't fail here; the installer decides which ones the
// shell at hand needs.
InstallerEnvironment installer_environment() {
  InstallerEnvironment env;
  env.shell = pty::default_shell();
  if (auto home = pty::home_folder()) env.home = fs::path(*home);
  // Only an absolute value counts. With XDG_CONFIG_HOME set to "conf" the folder becomes .config
  // under home, and without a home it stays unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    env.config = fs::path(config);
  else if (env.home)
    env.config = *env.home / ".config";
  if (const char* zdotdir = std::getenv("ZDOTDIR"); zdotdir != nullptr && zdotdir[0] == '/')
    env.zdotdir = fs::path(zdotdir);
  std::error_code ec;
  // This link names the running executable, so /opt/app/bin/prog gives /opt/app/bin/resources. A
  // failure is stored and reported only when a snippet is needed.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    env.resource_folder = fail("Failed to find the program's folder: " + ec.message());
  else
    env.resource_folder = exe.parent_path() / "resources";
  return env;
}

Result<InstallShellIntegrationResult> install_shell_integration_in(
    const InstallerEnvironment& env) {
  const ShellKind kind = detect_shell_kind(env.shell);
  std::string snippet_name;
  fs::path startup;
  switch (kind) {
    case ShellKind::kPowerShell:
      // PowerShell on this system reads its profile from the configuration folder.
      if (!env.home || !env.config) return fail("Could not resolve user dirs");
      snippet_name = "powershell.ps1";
      startup = *env.config / "powershell" / "Microsoft.PowerShell_profile.ps1";
      break;
    case ShellKind::kBash:
    case ShellKind::kZsh:
      // Home is required for zsh even when ZDOTDIR is set, because value_or evaluates *env.home
      // either way.
      if (!env.home) return fail("Could not resolve home directory");
      snippet_name = kind == ShellKind::kBash ? "bash.sh" : "zsh.sh";
      startup = kind == ShellKind::kBash ? *env.home / ".bashrc"
                                         : env.zdotdir.value_or(*env.home) / ".zshrc";
      break;
    default:
      return fail("Automatic setup isn't supported for " + std::string(shell_display_name(kind)) +
                  ". Click 'Show me what changes' to copy the snippet manually.");
  }
  if (!env.resource_folder)
    return fail("Failed to resolve bundled snippet: " + env.resource_folder.error().text);
  const fs::path snippet_path = *env.resource_folder / "shell-integration" / snippet_name;
  // Read before any folder is created, so a missing snippet leaves the user's files and folders as
  // they were.
  auto snippet = read_file(snippet_path);
  if (!snippet)
    return fail("Failed to read bundled snippet (" + shown(snippet_path) +
                "): " + snippet.error().text);

  std::error_code ec;
  if (startup.has_parent_path()) {
    fs::create_directories(startup.parent_path(), ec);
    if (ec) return fail("Failed to create " + shown(startup.parent_path()) + ": " + ec.message());
  }
  // A start-up file kept as a link (dotfile managers) stays one: the
  // content goes to the file it points at.
  fs::path target = startup;
  // rename acts on a link itself and not on what it points at, so the target is resolved first.
  // Messages and the result still name the start-up path.
  if (fs::is_symlink(startup, ec)) {
    target = fs::weakly_canonical(startup, ec);
    if (ec) return fail("Failed to read " + shown(startup) + ": " + ec.message());
  }
  std::string existing;
  mode_t mode = 0644;
  bool in_place = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    // Keeps the permission bits and drops the file type, so 0100600 becomes 0600. The 0644 above
    // is for a file that doesn't exist yet.
    mode = st.st_mode & 07777;
    // A rename needs write access to the folder only, and would replace a read-only file. This
    // check makes such a file an error instead.
    if (::access(target.c_str(), W_OK) != 0)
      return fail("Failed to write " + shown(startup) + ": " + std::strerror(errno));
    // A rename would split a hard link, take another user's file over, or
    // fail in a folder we may not write.
    in_place = st.st_nlink > 1 || st.st_uid != ::geteuid() ||
               ::access(target.parent_path().c_str(), W_OK) != 0;
    auto text = read_file(target);
    if (!text) return fail("Failed to read " + shown(startup) + ": " + text.error().text);
    // Appending to a file we cannot read as text could mangle it.
    if (runtime::lossy_utf8(*text) != *text)
      return fail("Failed to read " + shown(startup) + ": stream did not contain valid UTF-8");
    existing = std::move(*text);
  } else if (errno != ENOENT) {
    return fail("Failed to read " + shown(startup) + ": " + std::strerror(errno));
  }

  auto& log = log::get("quorvane_lib::commands::terminal_completion");
  // The markers are looked for anywhere in the text. A second run is caught only if the snippet
  // itself contains one of them, so a changed snippet must keep it.
  if (existing.find(kInstalledMarker) != std::string::npos ||
      existing.find(kEarlierInstalledMarker) != std::string::npos) {
    log.info("install_shell_integration: already installed at {}", shown(startup));
    return InstallShellIntegrationResult{shown(startup), true};
  }
  std::string content = existing;
  if (!content.empty()) {
    // Ends an unfinished last line and then leaves one blank line: both "a" and "a\n" become
    // "a\n\n" before the snippet. An empty file gets no leading blank line.
    if (content.back() != '\n') content += '\n';
    content += '\n';
  }
  content += *snippet;
  if (content.empty() || content.back() != '\n') content += '\n';
  // content begins with existing unchanged, so cutting existing.size() bytes leaves just the
  // addition. For a file holding "a", the tail is two newlines and the snippet.
  auto ok = in_place ? append_in_place(target, std::string_view(content).substr(existing.size()))
                     : replace_file(target, content, mode);
  if (!ok) return fail("Failed to write " + shown(startup) + ": " + ok.error().text);
  log.info("install_shell_integration: appended to {}", shown(startup));
  return InstallShellIntegrationResult{shown(startup), false};
}

Result<InstallShellIntegrationResult> install_shell_integration(bridge::App /*app*/) {
  return install_shell_integration_in(installer_environment());
}

}  // namespace quorvane::commands
