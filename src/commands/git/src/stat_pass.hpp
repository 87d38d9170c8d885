#pragma once
// The paths of a working tree that may differ from what its index recorded,
// found on threads before the library's diff, as git's preloaded index
// does: the diff is then handed those paths alone instead of reading and
// statting the whole tree again on one thread.

#include <git2.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::commands::lg {

// `entries` are the index's, in its order. Every tracked file whose lstat no longer matches its
// index entry (or could not be judged by it: racily clean, conflicted, intent-to-add, a submodule),
// and every name in a tracked folder the index does not hold; skip-worktree files are left to the
// index. Sorted, without repeats. `index_mtime` is the modification time of the index file as
// loaded: an entry written in its second or later may have changed unseen. Nothing when the working
// tree cannot be read; the caller then diffs everything. Blocks while it runs.
std::optional<std::vector<std::string>> paths_to_diff(const char* workdir,
                                                      const std::vector<git_index_entry>& entries,
                                                      std::timespec index_mtime);

}  // namespace quorvane::commands::lg
