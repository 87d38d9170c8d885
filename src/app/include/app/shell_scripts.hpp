#pragma once
// The two scripts left in ~/.quorvane/shell-integration for shells the user
// starts outside the program: loaded by hand, they make PowerShell and the
// Windows command processor report their folder (OSC 9;9) in each prompt.
// Written only where missing; an edited or deleted script is the user's.

#include <filesystem>
#include <string_view>

namespace quorvane::app {

extern const std::string_view kPowerShellScript;  // LF line endings
extern const std::string_view kCmdScript;         // CR LF line endings

// Writes both scripts into `home`/.quorvane/shell-integration where no file
// or folder of their name exists. Logs a folder that cannot be created;
// ignores a failed write.
void write_shell_integration_scripts(const std::filesystem::path& home);

}  // namespace quorvane::app
