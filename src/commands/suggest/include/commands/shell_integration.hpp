#pragma once
// install_shell_integration: appends the snippet of the user's default
// shell to that shell's start-up file, so shells started outside the
// program's own panes print command marks too.

#include <filesystem>
#include <optional>
#include <string>

#include "bridge/app.hpp"
#include "commands/completion_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::string_view kInstalledMarker = "_QUORVANE_OSC133_INSTALLED";
inline constexpr std::string_view kEarlierInstalledMarker = "_AMBRELATTE_OSC133_INSTALLED";

// What the installer looks at, injected for tests.
struct InstallerEnvironment {
  std::string shell;  // the default shell program
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config;    // $XDG_CONFIG_HOME, for PowerShell's profile
  Result<std::filesystem::path> resource_folder;  // where shell-integration/ lies
  std::optional<std::filesystem::path> zdotdir = std::nullopt;  // where zsh reads .zshrc
};

// The environment of this process: the default shell of new panes, $HOME
// (else the password database), the folder "resources" beside the program,
// $ZDOTDIR when it is an absolute path.
[[nodiscard]] InstallerEnvironment installer_environment();

// The start-up file is replaced through a new file in its folder renamed
// over it, keeping its mode; a link is written through to its target; a file
// with other hard links or another owner, or in a folder the user may not
// write, is appended to in place; a file the user may not write is refused
// ("Failed to write PATH: Permission denied"). zsh's is $ZDOTDIR/.zshrc when
// ZDOTDIR is set. A
// file that cannot be read as UTF-8 is refused ("Failed to read PATH: ...")
// and nothing is written.
[[nodiscard]] Result<InstallShellIntegrationResult> install_shell_integration_in(
    const InstallerEnvironment& env);

[[nodiscard]] Result<InstallShellIntegrationResult> install_shell_integration(bridge::App app);

}  // namespace quorvane::commands
