#pragma once
// What a stopped merge, rebase or cherry-pick leaves behind: the index's
// unmerged paths and the operation under way.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/git_types.hpp"

namespace quorvane::commands {

// The index's unmerged paths in index order; none when there is no index.
std::vector<ConflictedFile> read_conflicts(git_index* index);

// The operation the repository is in the middle of; none when it is in none.
std::optional<std::string> read_operation(git_repository* repo);

// How many paths of the repository at exactly `repo_path` are unmerged; 0
// when it cannot be read (git then answers for itself).
std::size_t count_conflicts(const std::string& repo_path);

}  // namespace quorvane::commands
