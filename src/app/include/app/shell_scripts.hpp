#pragma once
// The scripts in ~/.quorvane/shell-integration.
//
// quorvane.ps1 and quorvane.cmd are for shells the user starts outside the
// program: loaded by hand, they make PowerShell and the Windows command
// processor report their folder (OSC 9;9) in each prompt. Written only where
// missing; an edited or deleted script is the user's.
//
// quorvane.bash, quorvane.zsh with the zsh/ start-up files, and
// quorvane.fish are what the program's own bash, zsh and fish panes start
// with (pty::posix_shell_integration): they run the user's own start-up
// files, then print command marks (OSC 133 A, B, C, D with the exit code)
// and folder reports (OSC 7) around the user's prompt, once per shell.
// Written on every start where their text differs, so they follow the
// program's version.

#include <filesystem>
#include <string_view>

namespace quorvane::app {

extern const std::string_view kPowerShellScript;  // LF line endings
extern const std::string_view kCmdScript;         // CR LF line endings
extern const std::string_view kBashScript;
extern const std::string_view kZshScript;
extern const std::string_view kFishScript;

// Writes the scripts into `home`/.quorvane/shell-integration as said above.
// Logs a folder that cannot be created; ignores a failed write.
void write_shell_integration_scripts(const std::filesystem::path& home);

}  // namespace quorvane::app
