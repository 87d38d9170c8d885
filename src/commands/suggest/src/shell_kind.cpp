/*
 * Sorts a shell's path or name into a ShellKind by its lower-cased text, and gives each kind a
 * name to show to the user.
 */
#include "commands/shell_kind.hpp"

#include <unicode/unistr.h>

#include <string>

namespace quorvane::commands {

ShellKind detect_shell_kind(std::string_view shell) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(shell.data(), static_cast<int32_t>(shell.size())))
      .toLower()
      .toUTF8String(lower);
  const std::string_view s = lower;
  // Matches anywhere in the text, folders included, and is tested first: "/opt/pwsh/bin/bash"
  // counts as PowerShell.
  if (s.find("pwsh") != std::string_view::npos) return ShellKind::kPowerShell;
  if (s.find("powershell") != std::string_view::npos) return ShellKind::kPowerShell;
  if (s.size() <= 2) return ShellKind::kUnknown;
  // Has to come before the three-byte rule, which would turn a bare "zsh" into kUnknown.
  if (s.ends_with("zsh") || s.ends_with("zsh.exe")) return ShellKind::kZsh;
  // A three-byte text is only ever cmd itself: "csh" or "ksh" must not pass
  // for bash below.
  if (s.size() == 3) return s == "cmd" ? ShellKind::kCmd : ShellKind::kUnknown;
  if (s.ends_with("bash") || s.ends_with("bash.exe")) return ShellKind::kBash;
  if (s.ends_with("fish") || s.ends_with("fish.exe")) return ShellKind::kFish;
  if (s.ends_with("cmd.exe")) return ShellKind::kCmd;
  return ShellKind::kUnknown;
}

std::string_view shell_display_name(ShellKind kind) {
  switch (kind) {
    case ShellKind::kPowerShell:
      return "PowerShell";
    case ShellKind::kBash:
      return "bash";
    case ShellKind::kZsh:
      return "zsh";
    case ShellKind::kFish:
      return "fish";
    case ShellKind::kCmd:
      return "cmd.exe";
    case ShellKind::kUnknown:
      // Leaves the switch for the shared return below, which also covers a value outside the enum.
      break;
  }
  return "an unknown shell";
}

}  // namespace quorvane::commands
