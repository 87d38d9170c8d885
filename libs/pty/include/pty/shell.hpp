#pragma once
// Which shell a new terminal runs, the arguments that turn on its folder
// reports, and the search path it starts with.
//
// On Linux the shell is $SHELL, else the user's shell from the password
// database, else /bin/bash, else /bin/sh. The PowerShell and cmd.exe rules of
// the Windows build are kept as pure functions over injected probes, so they
// stay tested and are chosen only where those shells exist.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::pty {

// The prompt wrapper handed to PowerShell: keeps the prompt in force and puts
// an OSC 9;9 folder report in front of every prompt.
inline constexpr std::string_view kPowerShellPromptWrapper =
    "$global:__quor_op = $function:prompt; function global:prompt { $p = if ($global:__quor_op) "
    "{ & $global:__quor_op } else { \"PS $($executionContext.SessionState.Path.CurrentLocation)> "
    "\" "
    "}; $cwd = $executionContext.SessionState.Path.CurrentLocation.ProviderPath; "
    "\"$([char]27)]9;9;`\"$cwd`\"$([char]7)$p\" }";

// cmd.exe's prompt: an OSC 9;9 report, then the usual folder and ">".
inline constexpr std::string_view kCmdPrompt = "prompt $E]9;9;$P$E\\$P$G";

// The shell program for a new session: an absolute path of an executable
// file. Never fails; blocks only for file-system and password lookups.
[[nodiscard]] std::string default_shell();

// What the Linux choice looks at, injected for tests.
struct ShellEnvironment {
  std::optional<std::string> shell_variable;  // $SHELL
  std::optional<std::string> password_shell;  // the user's login shell
  std::function<bool(const std::string&)> is_executable;
};
[[nodiscard]] std::string choose_posix_shell(const ShellEnvironment& env);

// The Windows choice, first match wins: "pwsh.exe" when `pwsh.exe --version`
// or `pwsh --version` succeeds; the full path of Windows PowerShell under
// SYSTEMROOT when that file exists; "powershell.exe" when powershell.exe or
// powershell answers its version query; COMSPEC; "cmd.exe". Not cached.
struct WindowsProbes {
  // Runs the program (found through PATH) and returns whether it exited 0.
  std::function<bool(const std::string& program, const std::vector<std::string>& args)> run;
  std::function<std::optional<std::string>(const std::string& name)> env;
  std::function<bool(const std::string& path)> exists;
};
[[nodiscard]] std::string choose_windows_shell(const WindowsProbes& probes);

// Arguments to put after `shell`, chosen by the program's file name (folder
// and a ".exe" suffix ignored, case ignored): the PowerShell prompt wrapper
// for pwsh* and powershell*, the cmd.exe prompt for cmd, nothing otherwise.
// A folder named like a shell ("/opt/pwsh-tools/bin/bash") does not count.
// Pure.
[[nodiscard]] std::vector<std::string> shell_integration_args(std::string_view shell);

// Where the start-up leaves the integration scripts: .quorvane/shell-integration
// under `home`.
[[nodiscard]] std::string shell_integration_folder(std::string_view home);

// What starts bash, zsh or fish with the scripts of `folder` that make them
// print command marks (OSC 133 A, B, C, D with the exit code) and folder
// reports (OSC 7), chosen by the program's file name like
// shell_integration_args:
// - bash: --rcfile naming quorvane.bash (which runs ~/.bashrc first), with
//   QUORVANE_BASH_RC set so the script knows bash read it as its rc file;
// - zsh: ZDOTDIR set to the folder's zsh/ folder, whose files run the
//   user's own; the user's ZDOTDIR, when `zdotdir` holds one, is handed over
//   in QUORVANE_USER_ZDOTDIR;
// - fish: --init-command sourcing quorvane.fish;
// nothing for other shells. Pure.
struct PosixIntegration {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string script;  // the file that must exist for the rest to be used
};
[[nodiscard]] std::optional<PosixIntegration> posix_shell_integration(std::string_view shell,
                                                                     std::string_view folder,
                                                                     const std::optional<std::string>& zdotdir);

// The folder put in front of every shell's search path: .quorvane/bin under
// `home`, joined without doubling a trailing "/".
[[nodiscard]] std::string quorvane_bin_folder(std::string_view home);

// The search path a shell starts with: `bin_folder` followed by the
// elements of `current` ("" when there is none), separated by ":". Empty
// elements are dropped, since an empty element makes every command search
// the current folder. Pure.
[[nodiscard]] std::string shell_search_path(std::string_view bin_folder, std::string_view current);

// The user's home folder: $HOME, else the password database; nothing when
// neither gives an absolute path.
[[nodiscard]] std::optional<std::string> home_folder();

}  // namespace quorvane::pty
