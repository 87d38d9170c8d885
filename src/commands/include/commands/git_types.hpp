/*
 * Gives the results and options of git work a typed form and a JSON form. The structs hold data
 * only; a specialisation in quorvane::json ties each to its wire shape: Record for plain objects,
 * Names for the merge strategies and a hand-written Codec for the diff base. Larger records nest
 * smaller ones, so a file's diff reaches the wire through its hunks and their lines. A new member
 * also needs an entry in its field list, or it compiles but never travels.
 */
#pragma once
// Records of the git integration: status, branches, pull requests, diffs,
// worktrees and the last commit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/wire_types.hpp"
#include "json/json.hpp"

namespace quorvane::commands {

// `non_utf8` marks a path that is not UTF-8 on disk: `path` is then the
// placeholder "<non-utf8>", which no action may take as a pathspec.
struct ChangedFile {
  std::string path;
  std::string status;  // "modified", "new", "deleted", "staged-modified", "staged-new" or "renamed"
  bool non_utf8 = false;
};

// A path the index holds unmerged, with git's words for how the two sides
// differ: "both-modified", "both-added", "both-deleted", "added-by-us",
// "added-by-them", "deleted-by-us" or "deleted-by-them".
struct ConflictedFile {
  std::string path;
  std::string kind;
  bool non_utf8 = false;
};

// A default-built value already stands for a folder outside a repository: is_git_repo is false,
// the branch empty and both lists empty.
struct GitStatusInfo {
  std::string branch;
  std::vector<ChangedFile> changed_files;
  bool is_git_repo = false;
  std::vector<ConflictedFile> conflicts;
};

struct ChangedFileInfo {
  std::string path;
  std::string status;
  bool non_utf8 = false;
};

// Unlike GitStatusInfo, this splits the changes by index and working tree. A file that was staged
// and then edited again belongs to both lists in git, so a path alone does not identify an entry;
// keep it together with the list it came from.
struct ChangesStatusInfo {
  std::string branch;
  bool is_git_repo = false;
  bool is_detached = false;
  std::vector<ChangedFileInfo> staged;
  std::vector<ChangedFileInfo> unstaged;
  Usize ahead;
  Usize behind;
  // Tells a branch level with its upstream from a branch that has none, which zeros in `ahead` and
  // `behind` cannot do.
  bool has_upstream = false;
  // Also listed in `unstaged`, as git shows them there.
  std::vector<ConflictedFile> conflicts;
  // What the repository is stopped in the middle of: "merge", "rebase"
  // (interactive or not), "cherry-pick", "revert", "bisect" or
  // "apply-mailbox"; none when nothing is under way.
  std::optional<std::string> operation;
};

struct BranchInfo {
  std::string name;
  bool is_current = false;
  bool is_remote = false;
  std::optional<std::string> upstream;
};

struct PrStatusInfo {
  std::uint64_t number = 0;
  std::string title;
  std::string state;
  std::string url;
  std::optional<std::string> review_decision;  // travels as "reviewDecision"
};

// What a file is compared against: "Staged", "Unstaged", "Head" or
// {"AgainstBase": branch}.
struct DiffBase {
  enum class Kind { kStaged, kUnstaged, kHead, kAgainstBase };
  Kind kind = Kind::kStaged;
  // The type does not enforce this, so test `kind` before reading it.
  std::string branch;  // kAgainstBase only
};

enum class MergeStrategy { kSquash, kMerge, kRebase };

struct DiffLineData {
  std::string origin;  // one character: '+', '-', ' ' and the like
  std::optional<std::uint32_t> old_lineno;
  std::optional<std::uint32_t> new_lineno;
  std::string content;
};

struct DiffHunkData {
  std::string header;
  // The counts include context lines. A hunk headed "@@ -10,3 +10,4 @@" has old_start 10,
  // old_lines 3, new_start 10 and new_lines 4: two context lines and one removed make 3, the same
  // two and two added make 4, though `lines` then holds five entries.
  std::uint32_t old_start = 0;
  std::uint32_t old_lines = 0;
  std::uint32_t new_start = 0;
  std::uint32_t new_lines = 0;
  std::vector<DiffLineData> lines;
};

struct DiffFileData {
  std::string path;
  std::optional<std::string> old_path;
  std::string status;
  Usize additions;
  Usize deletions;
  bool is_binary = false;
  std::vector<DiffHunkData> hunks;
};

// In git a worktree with a detached HEAD is on no branch, so `branch` may be none while `head`
// still tells what is checked out. Locked and prunable are git's own marks; a lock keeps the
// worktree from being pruned.
struct WorktreeInfo {
  std::string path;
  std::string head;
  std::optional<std::string> branch;
  bool is_locked = false;
  bool is_prunable = false;
};

// The date is text with no format fixed here, so do not sort or compare by it without checking the
// code that fills it.
struct GitLogEntry {
  std::string sha;
  std::string message;
  std::string author;
  std::string date;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::ChangedFile> {
  using T = commands::ChangedFile;
  static constexpr std::string_view name = "ChangedFile";
  // Only non_utf8 is marked Absent::kDefault: a text without that key reads as false, the member's
  // initialiser. The path and status have no such allowance.
  static constexpr auto fields = std::tuple{Field{"path", &T::path}, Field{"status", &T::status},
                                            Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::ConflictedFile> {
  using T = commands::ConflictedFile;
  static constexpr std::string_view name = "ConflictedFile";
  static constexpr auto fields = std::tuple{Field{"path", &T::path}, Field{"kind", &T::kind},
                                            Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::GitStatusInfo> {
  using T = commands::GitStatusInfo;
  static constexpr std::string_view name = "GitStatusInfo";
  static constexpr auto fields =
      std::tuple{Field{"branch", &T::branch}, Field{"changed_files", &T::changed_files},
                 Field{"is_git_repo", &T::is_git_repo}, Field{"conflicts", &T::conflicts}};
};

template <>
struct Record<commands::ChangedFileInfo> {
  using T = commands::ChangedFileInfo;
  static constexpr std::string_view name = "ChangedFileInfo";
  static constexpr auto fields = std::tuple{Field{"path", &T::path}, Field{"status", &T::status},
                                            Field{"non_utf8", &T::non_utf8, Absent::kDefault}};
};

template <>
struct Record<commands::ChangesStatusInfo> {
  using T = commands::ChangesStatusInfo;
  static constexpr std::string_view name = "ChangesStatusInfo";
  static constexpr auto fields =
      std::tuple{Field{"branch", &T::branch},           Field{"is_git_repo", &T::is_git_repo},
                 Field{"is_detached", &T::is_detached}, Field{"staged", &T::staged},
                 Field{"unstaged", &T::unstaged},       Field{"ahead", &T::ahead},
                 Field{"behind", &T::behind},           Field{"has_upstream", &T::has_upstream},
                 Field{"conflicts", &T::conflicts},     Field{"operation", &T::operation}};
};

template <>
struct Record<commands::BranchInfo> {
  using T = commands::BranchInfo;
  static constexpr std::string_view name = "BranchInfo";
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"is_current", &T::is_current},
                 Field{"is_remote", &T::is_remote}, Field{"upstream", &T::upstream}};
};

template <>
struct Record<commands::PrStatusInfo> {
  using T = commands::PrStatusInfo;
  static constexpr std::string_view name = "PrStatusInfo";
  static constexpr auto fields =
      std::tuple{Field{"number", &T::number}, Field{"title", &T::title}, Field{"state", &T::state},
                 Field{"url", &T::url}, Field{"reviewDecision", &T::review_decision}};
};

// Three kinds travel as a bare string and the fourth as an object with one key, a shape a field
// list cannot express, so both directions are written by hand and must stay in step. A comparison
// against main is {"AgainstBase": "main"}, one against the index just "Staged".
template <>
struct Codec<commands::DiffBase> {
  static Result<commands::DiffBase> decode(const Value& v);
  static Value encode(const commands::DiffBase& base);
};

template <>
struct Names<commands::MergeStrategy> {
  using M = commands::MergeStrategy;
  static constexpr std::string_view type_name = "MergeStrategy";
  // The size is spelled out and must match the rows. A fourth row without raising it does not
  // compile; a size of 4 with three rows would leave a last entry of kSquash with an empty name,
  // since missing elements are value-initialised.
  static constexpr std::array<std::pair<M, std::string_view>, 3> names{
      {{M::kSquash, "Squash"}, {M::kMerge, "Merge"}, {M::kRebase, "Rebase"}}};
};

template <>
struct Record<commands::DiffLineData> {
  using T = commands::DiffLineData;
  static constexpr std::string_view name = "DiffLineData";
  static constexpr auto fields =
      std::tuple{Field{"origin", &T::origin}, Field{"old_lineno", &T::old_lineno},
                 Field{"new_lineno", &T::new_lineno}, Field{"content", &T::content}};
};

template <>
struct Record<commands::DiffHunkData> {
  using T = commands::DiffHunkData;
  static constexpr std::string_view name = "DiffHunkData";
  static constexpr auto fields =
      std::tuple{Field{"header", &T::header},       Field{"old_start", &T::old_start},
                 Field{"old_lines", &T::old_lines}, Field{"new_start", &T::new_start},
                 Field{"new_lines", &T::new_lines}, Field{"lines", &T::lines}};
};

template <>
struct Record<commands::DiffFileData> {
  using T = commands::DiffFileData;
  static constexpr std::string_view name = "DiffFileData";
  static constexpr auto fields =
      std::tuple{Field{"path", &T::path},           Field{"old_path", &T::old_path},
                 Field{"status", &T::status},       Field{"additions", &T::additions},
                 Field{"deletions", &T::deletions}, Field{"is_binary", &T::is_binary},
                 Field{"hunks", &T::hunks}};
};

template <>
struct Record<commands::WorktreeInfo> {
  using T = commands::WorktreeInfo;
  static constexpr std::string_view name = "WorktreeInfo";
  static constexpr auto fields =
      std::tuple{Field{"path", &T::path}, Field{"head", &T::head}, Field{"branch", &T::branch},
                 Field{"is_locked", &T::is_locked}, Field{"is_prunable", &T::is_prunable}};
};

template <>
struct Record<commands::GitLogEntry> {
  using T = commands::GitLogEntry;
  static constexpr std::string_view name = "GitLogEntry";
  static constexpr auto fields = std::tuple{Field{"sha", &T::sha}, Field{"message", &T::message},
                                            Field{"author", &T::author}, Field{"date", &T::date}};
};

}  // namespace quorvane::json
