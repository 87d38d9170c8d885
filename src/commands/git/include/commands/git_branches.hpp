#pragma once
// Branch listing and upstream counts through libgit2. Reads only.

#include <string>
#include <utility>
#include <vector>

#include "commands/git_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Blocking. Local branches first, then remote-tracking ones, each in the
// library's order. A HEAD that cannot be read makes no branch current.
Result<std::vector<BranchInfo>> list_branches(const std::string& repo_path);

// Blocking. (ahead, behind) of HEAD's branch against its upstream; (0, 0)
// without one. A detached HEAD fails with "Failed to find local branch: ".
Result<std::pair<std::size_t, std::size_t>> ahead_behind(const std::string& repo_path);

// Commands: folder check, then the read on the blocking pool.
Result<std::vector<BranchInfo>> git_list_branches(std::string repo_path);
Result<std::pair<Usize, Usize>> git_get_ahead_behind(std::string repo_path);

}  // namespace quorvane::commands
