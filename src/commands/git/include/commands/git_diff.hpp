#pragma once
// One file's diff against a chosen base, through libgit2: structured
// (DiffFileData) or as unified patch text, and the one-hunk patch that
// hunk staging applies. Reads only. The file path is matched exactly, never
// as a pattern, so the answer is about that file alone.

#include <cstddef>
#include <string>

#include "commands/git_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Blocking. A file without change for the base answers status "unmodified"
// (structured) or "" (patch); never an error. Against the working tree
// (Unstaged, Head, AgainstBase) an untracked file is "added" with its
// content, and a path a merge left unresolved is its working file, conflict
// markers included, against HEAD's version (or the base's).
Result<DiffFileData> diff_file_staged_or_unstaged(const std::string& repo_path,
                                                  const std::string& file_path, bool staged);
Result<DiffFileData> diff_file_head_vs_worktree(const std::string& repo_path,
                                                const std::string& file_path);
Result<DiffFileData> diff_file_against_base(const std::string& repo_path,
                                            const std::string& file_path, const std::string& base);
Result<std::string> patch_text_with_base(const std::string& repo_path, const std::string& file_path,
                                         const DiffBase& base);

// The file's index-to-working-tree patch cut down to its header and hunk
// `hunk_index` (from 0), ready for `git apply --cached --recount`.
Result<std::string> build_hunk_patch(const std::string& repo_path, const std::string& file_path,
                                     std::size_t hunk_index);

// Commands: folder check, path check (and base name), then the read on the
// blocking pool.
Result<DiffFileData> get_file_diff(std::string repo_path, std::string file_path, bool staged);
Result<DiffFileData> get_file_diff_with_base(std::string repo_path, std::string file_path, DiffBase base);
Result<std::string> get_file_patch_with_base(std::string repo_path, std::string file_path, DiffBase base);

}  // namespace quorvane::commands
