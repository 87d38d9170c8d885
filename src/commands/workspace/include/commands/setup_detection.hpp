#pragma once
// Which tools a project folder needs and whether they are installed, as short
// hints for the interface. Looks only at marker files in the folder's top
// level and at the command search path; changes nothing and runs nothing. An
// action is a text for the user to copy or open, never run by the program.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fs_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// True when a tool of this name is on the command search path.
using ToolProbe = std::function<bool(std::string_view name)>;

// True when some absolute folder of `search_path` (":"-separated; empty and
// relative elements are skipped, never taken as the working folder) holds an
// executable regular file named `name`. A name holding "/" is never found.
// Starts no process.
bool command_exists_on(std::string_view name, std::string_view search_path);

// command_exists_on with the process's PATH (none set: false).
bool command_exists(std::string_view name);

// The hints for `project_path`, required first, then recommended, then
// optional, each group in detection order. Fails only with validate_path's
// text; a folder that is missing or is not a folder gives no hints. Probes
// at most five tool names with `probe`, one after another.
Result<std::vector<SetupRecommendation>> detect_setup_with(const std::string& project_path,
                                                           const ToolProbe& probe);

// detect_setup_with the real command search path.
Result<std::vector<SetupRecommendation>> detect_setup(std::string project_path);

}  // namespace quorvane::commands
