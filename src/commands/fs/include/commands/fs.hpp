#pragma once
// The file commands that describe a folder to the interface: one level of
// it, the whole project tree with git marks, text and file-name search, and
// the project's icon. Every path passes the file commands' path rule first
// (validate_path) and is then used as given. Nothing here writes to disk.
// Names are bytes: folders are read through them, and an entry whose path
// is not UTF-8 is shown lossily and marked `non_utf8`, without a git mark.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/fs_types.hpp"
#include "commands/git_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Dot names the listings keep; every other name beginning with "." is hidden.
inline constexpr std::string_view kVisibleDotNames[] = {".gitignore", ".env.example", ".github", ".vscode"};
// Folders the project tree lists without their contents.
inline constexpr std::string_view kTreeSkippedDirs[] = {"node_modules", "target", "dist", "build",
                                                        ".next", ".turbo", ".vite"};
// Matches or files a search returns when the call names no limit.
inline constexpr std::uint64_t kDefaultSearchResults = 200;
// Longest query, in UTF-8 bytes.
inline constexpr std::size_t kMaxQueryBytes = 1000;
// An icon file above this size is passed over. The web view holds the
// whole file in memory to draw it, and a repository can carry a huge one
// almost for free (git compresses a file of zeros to nearly nothing), so
// without a bound a project could swell the interface's process until it
// fails. Large real logos stay far below it.
inline constexpr std::uint64_t kMaxIconBytes = 32 * 1024 * 1024;

// The git marks of one repository, by path below its top folder ("/"
// between names). A folder takes the mark of a changed file below it.
class StatusOverlay {
 public:
  StatusOverlay() = default;
  // `changed` in the status read's order; a later mark of one path replaces
  // an earlier one (so "staged-modified" wins over "modified"). An unmerged
  // path is marked with its conflict's kind ("both-modified", ...) and every
  // folder above it "conflicted", whatever else changed there.
  explicit StatusOverlay(const std::vector<ChangedFile>& changed,
                         const std::vector<ConflictedFile>& conflicts = {});

  [[nodiscard]] std::optional<std::string> status_of(const std::string& repo_relative, bool is_dir) const;
  [[nodiscard]] bool empty() const { return files_.empty(); }

 private:
  std::unordered_map<std::string, std::string> files_;
  std::unordered_map<std::string, std::string> folders_;
};

// The overlay for entries of `folder`, and where `folder` lies in its
// repository. The repository is `folder` itself when it holds a ".git"
// entry, else `repo_path` when given. Marks are matched on whole paths
// relative to the repository, so a project that is a subfolder of its
// repository is marked right. Never fails: no repository, a failed status
// read or a folder outside the repository give no marks.
struct FolderStatus {
  StatusOverlay overlay;
  std::optional<std::string> offset;  // `folder` below the repository's top ("" for the top itself)

  // The mark of an entry at `relative` below the folder.
  [[nodiscard]] std::optional<std::string> status_of(const std::string& relative, bool is_dir) const;
};
FolderStatus load_status_map(const std::string& folder, const std::optional<std::string>& repo_path);

// One level of `path`: hidden names left out, folders first, then by the
// lower-cased name. Fails with the path rule's text or "Failed to read
// directory: " and the system's message. Opens no entry, so a FIFO or a
// device in the folder is only listed.
Result<std::vector<FileNode>> list_directory(std::string path, std::optional<std::string> repo_path);

// The whole project in depth-first order below its canonical root, each
// level sorted as list_directory sorts, the contents of kTreeSkippedDirs and
// of hidden folders left out, links never followed. Fails with the path
// rule's text, "Cannot resolve project path: ...", "Failed to read directory
// DIR: ..." (any folder of the tree) or "Project tree task failed: ...".
// Runs on the blocking pool.
Result<std::vector<FileTreeEntry>> list_project_tree(std::string project_path,
                                                     std::optional<std::string> repo_path);
// The walk of list_project_tree; blocking.
Result<std::vector<FileTreeEntry>> build_project_tree(const std::string& project_path,
                                                      const FolderStatus& status);

// Lines holding `query` literally in the files below `root` (or in `root`
// itself when it names a file), ignore files honoured: the first
// `max_results` (default 200) in walk order. Fails with the path rule's
// text, "Search query cannot be empty", "Search query too long (max 1000
// characters)", "Invalid search pattern: ..." or "Search task failed: ...".
// Files are searched in parallel on the blocking pool; the answer does not
// depend on how many.
Result<std::vector<RgMatch>> ripgrep_search(std::string root, std::string query, bool case_sensitive,
                                            std::optional<std::uint64_t> max_results);

// Files below `root` whose relative path holds `query`, both lower-cased:
// the first `max_results` (default 200) in walk order. Fails like
// ripgrep_search ("File name search task failed: ..." for the task).
Result<std::vector<FileNameMatch>> file_name_search(std::string root, std::string query,
                                                    std::optional<std::uint64_t> max_results);

// Succeeds when `path`, links resolved, lies inside `root`, links resolved,
// compared by whole components. Fails with "Cannot resolve path: ...",
// "Cannot resolve root: ..." or "Path escapes project root".
Result<void> ensure_within_root(const std::string& path, const std::string& root);

// The first of the well-known logo and icon files inside the project, then
// the first picture in its icon folders, or null. Fails only with the path
// rule's text; reads metadata and folder listings, never a picture.
Result<std::optional<std::string>> detect_project_icon(std::string project_path);

}  // namespace quorvane::commands
