#pragma once
// The shell family of a pane, from the shell text the interface or the
// terminal sessions report (a program name or a path).

#include <string_view>

#include "completer/inputs.hpp"

namespace quorvane::commands {

using completer::ShellKind;

// Matches on the end of the lower-cased text only: no path or extension
// parsing, so "/usr/bin/zsh", "Bash.EXE" and "C:\\...\\pwsh.exe" all count.
// Pure; never fails.
[[nodiscard]] ShellKind detect_shell_kind(std::string_view shell);

// "PowerShell", "bash", "zsh", "fish", "cmd.exe", "an unknown shell".
[[nodiscard]] std::string_view shell_display_name(ShellKind kind);

}  // namespace quorvane::commands
