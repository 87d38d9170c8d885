#include "stat_pass.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "runtime/unique_fd.hpp"

namespace quorvane::commands::lg {
namespace {

// Files per unit of work: small enough that a folder of many files is
// shared out, large enough that handing out units costs nothing.
constexpr std::size_t kFilesPerUnit = 512;
constexpr unsigned kMaxThreads = 8;

struct Folder {
  std::string path;                          // "" for the top, else "a/b"
  std::vector<std::string_view> subfolders;  // names of the folders the index has under it
  std::vector<std::uint32_t> files;          // index positions of the entries directly in it
};

struct Unit {
  std::uint32_t folder;
  std::size_t begin, end;  // into the folder's files
};

constexpr unsigned kGitlink = 0160000;

std::string_view name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The folder at `path` under the top, opened without following a link at
// any step: a file behind a linked folder is not the tracked file. The
// index may come from anywhere, so no step leaves the working tree.
runtime::UniqueFd open_folder(int top, const std::string& path) {
  if (path.empty())
    return runtime::UniqueFd(::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  runtime::UniqueFd fd;
  std::size_t start = 0;
  while (start < path.size()) {
    const auto slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return {};
    fd = runtime::UniqueFd(::openat(start == 0 ? top : fd.get(), part.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return fd;
    start = slash == std::string::npos ? path.size() : slash + 1;
  }
  return fd;
}

// Whether the file still looks as the index recorded it, by the fields the
// library's diff compares (and the change time always): when they all
// match, the diff would find the file unmodified without reading it.
bool unchanged(const git_index_entry& e, const struct stat& st, std::int64_t racy_from) {
  unsigned mode = 0;
  if (S_ISREG(st.st_mode)) mode = (st.st_mode & S_IXUSR) != 0 ? 0100755 : 0100644;
  if (S_ISLNK(st.st_mode)) mode = 0120000;
  return mode != 0 && mode == e.mode && e.file_size == static_cast<std::uint32_t>(st.st_size) &&
         e.mtime.seconds == static_cast<std::int32_t>(st.st_mtim.tv_sec) &&
         e.mtime.nanoseconds == static_cast<std::uint32_t>(st.st_mtim.tv_nsec) &&
         e.ctime.seconds == static_cast<std::int32_t>(st.st_ctim.tv_sec) &&
         e.ctime.nanoseconds == static_cast<std::uint32_t>(st.st_ctim.tv_nsec) &&
         e.ino == static_cast<std::uint32_t>(st.st_ino) && e.uid == st.st_uid &&
         e.gid == st.st_gid && e.mtime.seconds < racy_from;
}

bool judged_by_stat(const git_index_entry& e) {
  return GIT_INDEX_ENTRY_STAGE(&e) == 0 && e.mode != kGitlink &&
         (e.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) == 0;
}

class Pass {
 public:
  Pass(const std::vector<git_index_entry>& entries, std::timespec index_mtime)
      : entries_(entries), racy_from_(index_mtime.tv_sec) {
    if (index_mtime.tv_sec == 0) racy_from_ = INT64_MAX;  // no index file: nothing written racily
    folders_.push_back({});
    ids_.emplace("", 0);
    const std::size_t n = entries.size();
    std::uint32_t last = 0;
    std::string_view last_path;
    for (std::size_t i = 0; i < n; ++i) {
      const git_index_entry* e = &entries[i];
      if (e->path == nullptr) continue;
      const std::string_view path(e->path);
      const auto slash = path.rfind('/');
      const std::string_view folder =
          slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
      if (i == 0 || folder != last_path) {
        last = folder_id(folder);
        last_path = folder;
      }
      folders_[last].files.push_back(static_cast<std::uint32_t>(i));
    }
    for (auto& f : folders_) std::sort(f.subfolders.begin(), f.subfolders.end());
    for (std::uint32_t id = 0; id < folders_.size(); ++id) {
      const std::size_t files = folders_[id].files.size();
      for (std::size_t b = 0; b == 0 || b < files; b += kFilesPerUnit)
        units_.push_back({id, b, std::min(files, b + kFilesPerUnit)});
    }
  }

  std::optional<std::vector<std::string>> run(const char* workdir) {
    top_ = runtime::UniqueFd(::open(workdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top_.valid()) return std::nullopt;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threads =
        static_cast<unsigned>(std::min<std::size_t>({cores, kMaxThreads, units_.size()}));
    std::vector<std::vector<std::string>> found(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        workers.emplace_back([this, &found, t] { work(found[t]); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the others share the units
      }
    }
    work(found[0]);
    for (auto& w : workers) w.join();
    std::vector<std::string> paths;
    for (auto& f : found) std::move(f.begin(), f.end(), std::back_inserter(paths));
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
  }

 private:
  // The folder's id, made with those above it on first sight.
  std::uint32_t folder_id(std::string_view path) {
    if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    const auto slash = path.rfind('/');
    const std::uint32_t parent =
        folder_id(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    const auto id = static_cast<std::uint32_t>(folders_.size());
    folders_.push_back({std::string(path), {}, {}});
    folders_[parent].subfolders.push_back(name_of(path));
    ids_.emplace(path, id);
    return id;
  }

  const git_index_entry& entry(std::uint32_t pos) const { return entries_[pos]; }

  void work(std::vector<std::string>& out) {
    for (std::size_t u = next_.fetch_add(1); u < units_.size(); u = next_.fetch_add(1))
      look_at(units_[u], out);
  }

  void look_at(const Unit& unit, std::vector<std::string>& out) {
    const Folder& folder = folders_[unit.folder];
    runtime::UniqueFd fd = open_folder(top_.get(), folder.path);
    for (std::size_t i = unit.begin; i < unit.end; ++i) {
      const git_index_entry& e = entry(folder.files[i]);
      if ((e.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) != 0 && judged_by_stat(e)) continue;
      const std::string name(name_of(e.path));
      struct stat st {};
      if (!fd.valid() || !judged_by_stat(e) || name == "." || name == ".." ||
          ::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !unchanged(e, st, racy_from_))
        out.emplace_back(e.path);
    }
    if (!fd.valid() || unit.begin != 0) return;
    // The folder's names the index does not hold go to the diff, which
    // tells untracked from ignored.
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return;
    (void)fd.release();  // the listing closes it
    const std::unique_ptr<DIR, int (*)(DIR*)> closes(dir, ::closedir);
    while (const dirent* d = ::readdir(dir)) {
      const std::string_view name(d->d_name);
      if (name == "." || name == ".." || (folder.path.empty() && name == ".git")) continue;
      if (holds_file(folder, name)) continue;
      if (std::binary_search(folder.subfolders.begin(), folder.subfolders.end(), name) &&
          is_folder(::dirfd(dir), *d))
        continue;
      out.push_back(folder.path.empty() ? std::string(name)
                                        : folder.path + "/" + std::string(name));
    }
  }

  bool holds_file(const Folder& folder, std::string_view name) const {
    const auto it = std::lower_bound(
        folder.files.begin(), folder.files.end(), name,
        [this](std::uint32_t pos, std::string_view n) { return name_of(entry(pos).path) < n; });
    return it != folder.files.end() && name_of(entry(*it).path) == name;
  }

  static bool is_folder(int dir_fd, const dirent& d) {
    if (d.d_type != DT_UNKNOWN) return d.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dir_fd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
  }

  const std::vector<git_index_entry>& entries_;
  std::int64_t racy_from_;
  std::vector<Folder> folders_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::vector<Unit> units_;
  std::atomic<std::size_t> next_{0};
  runtime::UniqueFd top_;
};

}  // namespace

std::optional<std::vector<std::string>> paths_to_diff(const char* workdir,
                                                      const std::vector<git_index_entry>& entries,
                                                      std::timespec index_mtime) {
  if (workdir == nullptr) return std::nullopt;
  Pass pass(entries, index_mtime);
  return pass.run(workdir);
}

}  // namespace quorvane::commands::lg
