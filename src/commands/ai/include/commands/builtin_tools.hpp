#pragma once
// The two read-only tools a model may use without an outside server: read a
// text file and list a folder, both confined to the workspace root.
//
// A path is made canonical and must lie inside the canonical root; it is then
// opened one component at a time from a descriptor of the root, never
// following a link, so a link swapped in after the check cannot lead out.
// Without a workspace root the tools refuse to run: there is no implicit
// root such as the home folder. A root must be, once canonical, one of the
// folders local.db knows: a project's folder or a workspace's worktree; a
// folder inside one, or any other, is refused, so a caller cannot widen the
// tools to "/" or the home folder by naming it as the root.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/ai_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::size_t kToolReadLimit = 262144;

// Canonical folders a tool root may be.
using ToolRoots = std::vector<std::filesystem::path>;

// Every project's folder and every worktree folder of its workspaces, made
// canonical; a stored folder that is gone or not absolute is left out.
// Fails with the database's error text.
Result<ToolRoots> known_tool_roots(const app::AppState& state);

// The canonical path inside the canonical root, or the error text; a root
// that is none of `known` is refused.
Result<std::filesystem::path> resolve_tool_path(const std::string& path,
                                                const std::optional<std::string>& root,
                                                const ToolRoots& known);

// The two tools for a root checked against `known`.
Result<ToolReadFileResult> read_tool_file(const std::string& path,
                                          const std::optional<std::string>& root,
                                          const ToolRoots& known);
Result<ToolListDirectoryResult> list_tool_directory(const std::string& path,
                                                    const std::optional<std::string>& root,
                                                    const ToolRoots& known);

// Commands: the known roots from local.db, then the tools above.
Result<ToolReadFileResult> tool_read_file(std::string path,
                                          std::optional<std::string> workspace_root,
                                          bridge::Managed<app::AppState> state);
Result<ToolListDirectoryResult> tool_list_directory(std::string path,
                                                    std::optional<std::string> workspace_root,
                                                    bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
