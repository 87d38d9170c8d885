/*
 * Chooses the shell to launch and works out the arguments, environment entries and paths that hook
 * it into the program. The two choosers take their environment lookups and executable checks as
 * parameters, so they can run against made-up answers, while default_shell fills those in from the
 * running process. The integration functions match on the shell's bare program name and only build
 * strings; no script is created or looked for here.
 */
#include "pty/shell.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/user.hpp"

namespace quorvane::pty {
namespace {

// A variable set to nothing comes back as an empty string, not nullopt, so callers test for
// emptiness themselves.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> password_shell() {
  auto user = platform::current_user();
  return user ? user->shell : std::nullopt;
}

std::optional<std::string> password_home() {
  auto user = platform::current_user();
  return user ? user->home : std::nullopt;
}

// Requires an absolute path, since a relative one would depend on the current directory. The
// regular-file test matters because a directory with search permission also passes X_OK.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The program's file name, folder and a ".exe" suffix dropped, lower case.
std::string program_name(std::string_view shell) {
  // Both separators count, so "C:\Tools\PWSH.EXE" gives "pwsh".
  const std::size_t slash = shell.find_last_of("/\\");
  std::string name = lower_ascii(slash == std::string_view::npos ? shell : shell.substr(slash + 1));
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

// `rest` joined to `home` without doubling a trailing "/".
std::string under_home(std::string_view home, std::string_view rest) {
  std::string folder(home);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The root already ends in its slash: "/" with "x" gives "/x", and "/home/a//" gives
  // "/home/a/x".
  if (folder != "/") folder.push_back('/');
  folder.append(rest);
  return folder;
}

// A fish word that stands for `text` whatever it holds.
std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside fish single quotes only the backslash and the quote need escaping, so it's becomes
    // 'it\'s'.
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

// The SHELL value wins over the password entry, and an empty or non-executable candidate falls
// through. The final "/bin/sh" is returned unchecked, so there is always an answer.
std::string choose_posix_shell(const ShellEnvironment& env) {
  for (const auto& candidate : {env.shell_variable, env.password_shell}) {
    if (candidate && !candidate->empty() && env.is_executable(*candidate)) return *candidate;
  }
  if (env.is_executable("/bin/bash")) return "/bin/bash";
  return "/bin/sh";
}

std::string default_shell() {
  ShellEnvironment env;
  env.shell_variable = env_value("SHELL");
  env.password_shell = password_shell();
  env.is_executable = is_executable_file;
  return choose_posix_shell(env);
}

std::string choose_windows_shell(const WindowsProbes& probes) {
  const std::vector<std::string> version = {"--version"};
  if (probes.run("pwsh.exe", version) || probes.run("pwsh", version)) return "pwsh.exe";
  // This location is accepted on existence alone, without running it; the bare name is tried only
  // afterwards.
  if (auto root = probes.env("SYSTEMROOT")) {
    std::string path = *root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    if (probes.exists(path)) return path;
  }
  const std::vector<std::string> query = {"-NoLogo", "-NoProfile", "-Command",
                                          "$PSVersionTable.PSVersion.ToString()"};
  if (probes.run("powershell.exe", query) || probes.run("powershell", query)) {
    return "powershell.exe";
  }
  // Returned as found, with no check that it exists.
  if (auto comspec = probes.env("COMSPEC")) return *comspec;
  return "cmd.exe";
}

std::vector<std::string> shell_integration_args(std::string_view shell) {
  const std::string name = program_name(shell);
  // Prefix matching also accepts names such as "pwsh-preview", whereas cmd must match exactly.
  // -NoExit and /K keep the shell open after its startup command.
  if (name.starts_with("pwsh") || name.starts_with("powershell")) {
    return {"-NoLogo", "-NoExit", "-Command", std::string(kPowerShellPromptWrapper)};
  }
  if (name == "cmd") return {"/K", std::string(kCmdPrompt)};
  return {};
}

std::string quorvane_bin_folder(std::string_view home) { return under_home(home, ".quorvane/bin"); }

std::string shell_integration_folder(std::string_view home) {
  return under_home(home, ".quorvane/shell-integration");
}

std::optional<PosixIntegration> posix_shell_integration(std::string_view shell, std::string_view folder,
                                                        const std::optional<std::string>& zdotdir) {
  const std::string name = program_name(shell);
  const std::string dir = under_home(folder, "");
  PosixIntegration plan;
  if (name == "bash") {
    plan.script = dir + "quorvane.bash";
    // With --rcfile, bash reads this script in place of ~/.bashrc.
    plan.args = {"--rcfile", plan.script};
    plan.env = {{"QUORVANE_BASH_RC", "1"}};
  } else if (name == "zsh") {
    // zsh finds its startup file through ZDOTDIR, so the script must be called .zshrc. The
    // caller's own ZDOTDIR travels in a second variable because the first is overwritten.
    plan.script = dir + "zsh/.zshrc";
    plan.env = {{"ZDOTDIR", dir + "zsh"}};
    if (zdotdir) plan.env.emplace_back("QUORVANE_USER_ZDOTDIR", *zdotdir);
  } else if (name == "fish") {
    plan.script = dir + "quorvane.fish";
    plan.args = {"--init-command", "source " + fish_quoted(plan.script)};
  } else {
    return std::nullopt;
  }
  return plan;
}

std::string shell_search_path(std::string_view bin_folder, std::string_view current) {
  std::string path(bin_folder);
  std::size_t start = 0;
  while (start <= current.size()) {
    std::size_t stop = current.find(':', start);
    if (stop == std::string_view::npos) stop = current.size();
    // Empty entries are dropped because they would mean the current directory. With "/q" in front,
    // "/a::/b:" becomes "/q:/a:/b".
    if (stop > start) {
      path.push_back(':');
      path.append(current.substr(start, stop - start));
    }
    start = stop + 1;
  }
  return path;
}

std::optional<std::string> home_folder() {
  if (auto home = env_value("HOME"); home && !home->empty() && home->front() == '/') return home;
  if (auto home = password_home(); home && !home->empty() && home->front() == '/') {
    return home;
  }
  return std::nullopt;
}

}  // namespace quorvane::pty
