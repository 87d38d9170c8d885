#include "app/shell_scripts.hpp"

#include <fstream>
#include <system_error>

#include "log/log.hpp"

namespace quorvane::app {

const std::string_view kPowerShellScript = R"ps1(# Quorvane Shell Integration for PowerShell
# Source this in your $PROFILE: . ~/.quorvane/shell-integration/quorvane.ps1

function prompt {
    $loc = $executionContext.SessionState.Path.CurrentLocation
    $out = ""
    if ($loc.Provider.Name -eq "FileSystem") {
        $out += "$([char]27)]9;9;`"$($loc.ProviderPath)`"$([char]27)\"
    }
    $out += "PS $loc$('>' * ($nestedPromptLevel + 1)) "
    return $out
}
)ps1";

const std::string_view kCmdScript =
    "@rem Quorvane Shell Integration for cmd.exe\r\n"
    "@rem Run this in your cmd.exe session or add to AutoRun registry key\r\n"
    "@prompt $e]9;9;$P$e\\$P$G\r\n";

void write_shell_integration_scripts(const std::filesystem::path& home) {
  const auto dir = home / ".quorvane" / "shell-integration";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    log::get("quorvane_lib").error("[setup] Failed to create shell-integration dir: {}", ec.message());
    return;
  }
  for (const auto& [name, text] : {std::pair{"quorvane.ps1", kPowerShellScript}, std::pair{"quorvane.cmd", kCmdScript}}) {
    const auto path = dir / name;
    std::error_code st;
    // Anything standing there, even a folder or a link, is the user's.
    if (std::filesystem::symlink_status(path, st).type() != std::filesystem::file_type::not_found) continue;
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
}

}  // namespace quorvane::app
