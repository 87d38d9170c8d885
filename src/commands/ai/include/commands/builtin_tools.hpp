#pragma once
// The two read-only tools a model may use without an outside server: read a
// text file and list a folder, both confined to the workspace root.
//
// A path is made canonical and must lie inside the canonical root; it is then
// opened one component at a time from a descriptor of the root, never
// following a link, so a link swapped in after the check cannot lead out.
// Without a workspace root the tools refuse to run: there is no implicit
// root such as the home folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/ai_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::size_t kToolReadLimit = 262144;

// The canonical path inside the canonical root, or the error text.
Result<std::filesystem::path> resolve_tool_path(const std::string& path,
                                                const std::optional<std::string>& root);

// Commands.
Result<ToolReadFileResult> tool_read_file(std::string path,
                                          std::optional<std::string> workspace_root);
Result<ToolListDirectoryResult> tool_list_directory(std::string path,
                                                    std::optional<std::string> workspace_root);

}  // namespace quorvane::commands
