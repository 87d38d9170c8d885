#pragma once
// The pull request of the current branch, through the gh program in the
// repository's folder. gh signs in on its own; we hold no credential.

#include <optional>
#include <string>

#include "commands/git_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Pushes the branch to origin when it has no upstream, then answers the
// address of its open pull request or, without one, the compare page of the
// branch against the default branch (branch names percent-encoded, "/" kept).
Result<std::string> git_create_pr(std::string repo_path);

// `gh pr merge` with the strategy's flag.
Result<void> git_merge_pr(std::string repo_path, MergeStrategy strategy);

// Null when gh is missing, fails, or prints no readable record.
Result<std::optional<PrStatusInfo>> git_get_pr_status(std::string repo_path);

// The compare-page address.
std::string compare_address(std::string_view repo_url, std::string_view base, std::string_view branch);

}  // namespace quorvane::commands
