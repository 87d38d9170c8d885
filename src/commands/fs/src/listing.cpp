#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "commands/files.hpp"
#include "commands/fs.hpp"
#include "commands/git_status.hpp"
#include "runtime/blocking.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/pools.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/utf8.hpp"
#include "search/name_search.hpp"

namespace quorvane::commands {
namespace {

struct DirEntry {
  std::string raw;   // the name's bytes, what every path to it is built from
  std::string name;  // as valid UTF-8, for the listing to show
  bool is_dir = false;
  std::string sort_key;
  bool non_utf8() const { return name != raw; }
};

bool hidden(std::string_view name) {
  if (name.empty() || name.front() != '.') return false;
  return std::find(std::begin(kVisibleDotNames), std::end(kVisibleDotNames), name) ==
         std::end(kVisibleDotNames);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// The visible entries of a folder, sorted: folders first, then by the
// lower-cased name as bytes, ties in read order. Only the entries' own
// types are read (links not followed, nothing opened). errno on failure.
Result<std::vector<DirEntry>, int> read_sorted(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return tl::unexpected(err);
  }
  std::vector<DirEntry> out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string_view raw = e->d_name;
    if (raw == "." || raw == ".." || hidden(raw)) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    DirEntry entry{std::string(raw), runtime::lossy_utf8(raw), type == DT_DIR, {}};
    entry.sort_key = search::lower_case(entry.name);
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  std::stable_sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.sort_key < b.sort_key;
  });
  return out;
}

// The path with every link resolved, or errno.
Result<std::string, int> canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return tl::unexpected(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// `path` below `top`, compared by whole components; nothing when outside.
std::optional<std::string> below(const std::string& path, const std::string& top) {
  if (path == top) return std::string();
  const std::string prefix = top == "/" ? top : top + "/";
  if (path.rfind(prefix, 0) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// `dir` and `relative` are bytes as on disk: each folder is read through its
// own path, never through the text shown for it.
Result<void> walk_tree(const std::string& dir, const std::string& relative, const FolderStatus& status,
                       std::vector<FileTreeEntry>& out) {
  auto entries = read_sorted(dir);
  if (!entries)
    return fail("Failed to read directory " + runtime::lossy_utf8(dir) + ": " +
                runtime::describe_errno(entries.error()));
  for (const auto& e : *entries) {
    const std::string child_rel = relative.empty() ? e.raw : relative + "/" + e.raw;
    const std::string child_path = join(dir, e.raw);
    FileTreeEntry entry{runtime::lossy_utf8(child_rel), runtime::lossy_utf8(child_path), e.is_dir,
                        std::nullopt, !runtime::is_utf8(child_path)};
    // A mark is looked up by a path that means this entry, never by a lookalike's.
    if (!entry.non_utf8) entry.git_status = status.status_of(child_rel, e.is_dir);
    out.push_back(std::move(entry));
    if (e.is_dir && std::find(std::begin(kTreeSkippedDirs), std::end(kTreeSkippedDirs), e.raw) ==
                        std::end(kTreeSkippedDirs)) {
      if (auto r = walk_tree(child_path, child_rel, status, out); !r) return r;
    }
  }
  return {};
}

// Calls `each` with every folder above `path`, nearest the top first.
template <class F>
void for_each_folder_above(const std::string& path, F each) {
  for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    each(path.substr(0, slash));
}

}  // namespace

StatusOverlay::StatusOverlay(const std::vector<ChangedFile>& changed,
                             const std::vector<ConflictedFile>& conflicts) {
  for (const auto& f : changed) {
    // The placeholder names no file: a file really called so must not take its mark.
    if (f.non_utf8) continue;
    files_[f.path] = f.status;
    // The first changed file below a folder marks it.
    for_each_folder_above(
        f.path, [&](std::string folder) { folders_.try_emplace(std::move(folder), f.status); });
  }
  // A conflict is what needs the user first, wherever it sits.
  for (const auto& c : conflicts) {
    if (c.non_utf8) continue;
    files_[c.path] = c.kind;
    for_each_folder_above(c.path,
                          [&](std::string folder) { folders_[std::move(folder)] = "conflicted"; });
  }
}

std::optional<std::string> StatusOverlay::status_of(const std::string& repo_relative,
                                                    bool is_dir) const {
  if (const auto it = files_.find(repo_relative); it != files_.end()) return it->second;
  if (is_dir) {
    if (const auto it = folders_.find(repo_relative); it != folders_.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> FolderStatus::status_of(const std::string& relative, bool is_dir) const {
  if (!offset || overlay.empty()) return std::nullopt;
  return overlay.status_of(offset->empty() ? relative : *offset + "/" + relative, is_dir);
}

FolderStatus load_status_map(const std::string& folder,
                             const std::optional<std::string>& repo_path) {
  std::string repo;
  if (exists(join(folder, ".git")))
    repo = folder;
  else if (repo_path)
    repo = *repo_path;
  else
    return {};
  auto status = get_git_status(repo);
  if (!status || !status->is_git_repo || status->changed_files.empty()) return {};
  const auto folder_canonical = canonical(folder);
  const auto repo_canonical = canonical(repo);
  if (!folder_canonical || !repo_canonical) return {};
  auto offset = below(*folder_canonical, *repo_canonical);
  if (!offset) return {};
  return FolderStatus{StatusOverlay(status->changed_files, status->conflicts), std::move(offset)};
}

Result<std::vector<FileNode>> list_directory(std::string path,
                                             std::optional<std::string> repo_path) {
  if (auto ok = validate_path(path); !ok) return tl::unexpected(ok.error());
  const FolderStatus status = load_status_map(path, repo_path);
  auto entries = read_sorted(path);
  if (!entries)
    return fail("Failed to read directory: " + runtime::describe_errno(entries.error()));
  std::vector<FileNode> out;
  out.reserve(entries->size());
  for (auto& e : *entries) {
    const bool non_utf8 = e.non_utf8();
    auto mark = non_utf8 ? std::nullopt : status.status_of(e.raw, e.is_dir);
    std::string full = join(path, e.name);
    out.push_back(FileNode{std::move(e.name), std::move(full), e.is_dir, std::move(mark), non_utf8});
  }
  return out;
}

Result<std::vector<FileTreeEntry>> build_project_tree(const std::string& project_path,
                                                      const FolderStatus& status) {
  const auto root = canonical(project_path);
  if (!root) return fail("Cannot resolve project path: " + runtime::describe_errno(root.error()));
  std::vector<FileTreeEntry> out;
  if (auto r = walk_tree(*root, "", status, out); !r) return tl::unexpected(r.error());
  return out;
}

Result<std::vector<FileTreeEntry>> list_project_tree(std::string project_path,
                                                     std::optional<std::string> repo_path) {
  if (auto ok = validate_path(project_path); !ok) return tl::unexpected(ok.error());
  // The repository's status and the walk take about as long as each other on
  // a large project: they run side by side and the marks go on afterwards.
  auto [status_tx, status_rx] = runtime::make_oneshot<FolderStatus>();
  auto status_sender = std::make_shared<runtime::OneShotSender<FolderStatus>>(std::move(status_tx));
  runtime::blocking_pool()->spawn([status_sender, project_path, repo_path] {
    try {
      status_sender->send(load_status_map(project_path, repo_path));
    } catch (...) {
      status_sender->send(FolderStatus{});  // no marks rather than no tree
    }
  });
  using Tree = Result<std::vector<FileTreeEntry>>;
  auto task = runtime::run_blocking<Tree>([project_path]() -> Result<Tree> {
    return build_project_tree(project_path, FolderStatus{});
  });
  const auto status = status_rx.recv();
  if (!task) return fail("Project tree task failed: " + task.error().text);
  if (*task && status)
    for (auto& entry : **task)
      if (!entry.non_utf8) entry.git_status = status->status_of(entry.relative_path, entry.is_dir);
  return std::move(*task);
}

}  // namespace quorvane::commands
