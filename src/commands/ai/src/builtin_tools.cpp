/*
 * Lets tools read a text file or list a folder, confined to workspace roots recorded in the
 * database. A call first collects the known roots, then resolve() turns the root and the requested
 * path into canonical form and compares them. Only after that does open_beneath() walk from the
 * root to the target, and fstat() on the resulting descriptor decides whether it is the right kind
 * of file. The order matters: the walk refuses links, so it needs a path whose links are already
 * resolved.
 */
#include "commands/builtin_tools.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands/db_access.hpp"
#include "log/log.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;

spdlog::logger& logger() { return log::get("quorvane_lib::commands::ai"); }

constexpr const char* kNoRoot =
    "No workspace is open. Open a project in the sidebar so file tools know which workspace to "
    "use.";

std::string errno_text(int err) { return std::strerror(err); }

// O_NOFOLLOW covers only the last component of a name, which is why open_beneath() passes the
// parts below the root one at a time. A call interrupted by a signal is repeated.
int open_at(int dir, const char* name, int flags) {
  int fd = -1;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `inside` (relative to `root`, already canonical) one component at a
// time without following links. Never blocks on a FIFO or a device.
Result<runtime::UniqueFd> open_beneath(const fs::path& root, const fs::path& inside) {
  runtime::UniqueFd dir(open_at(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() < 0) return fail(errno_text(errno));
  std::vector<std::string> parts;
  // The relative path of the root to itself is ".", so dropping "." leaves no parts and the root's
  // own descriptor is returned.
  for (const auto& part : inside)
    if (!part.empty() && part != ".") parts.push_back(part.string());
  if (parts.empty()) return dir;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // For "src/a/b.txt", "src" and "a" must open as directories, while "b.txt" may be of any type
    // and is opened with O_NONBLOCK. The caller checks the type afterwards.
    const bool last = i + 1 == parts.size();
    runtime::UniqueFd next(open_at(dir.get(), parts[i].c_str(),
                                   last ? O_RDONLY | O_NONBLOCK : O_RDONLY | O_DIRECTORY));
    if (next.get() < 0) return fail(errno_text(errno));
    // The next name is looked up relative to this descriptor, so the parent is no longer needed.
    dir = std::move(next);
  }
  return dir;
}

// Component-wise: "/w/ws2" does not lie inside "/w/ws".
bool is_inside(const fs::path& candidate, const fs::path& root) {
  // Walks both paths in step. For root "/w/ws", the candidate "/w" runs out of components and
  // fails, while "/w/ws" itself counts as inside.
  auto c = candidate.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator
    if (c == candidate.end() || *c != *r) return false;
  }
  return true;
}

// Both paths are canonical and `path` is `root` or lies beneath it; open_beneath() relies on that
// when it is given the relative part.
struct Resolved {
  fs::path root;
  fs::path path;
};

Result<Resolved> resolve(const std::string& path,
                         const std::optional<std::string>& workspace_root, const ToolRoots& known) {
  if (!workspace_root) return fail(kNoRoot);
  std::error_code ec;
  const fs::path root = fs::canonical(fs::path(*workspace_root), ec);
  if (ec) return fail("Failed to resolve workspace root for built-in tools: " + ec.message());
  // An exact comparison is enough because known_tool_roots() stores canonical paths too. A
  // subfolder of a known root is not accepted as a root.
  if (std::find(known.begin(), known.end(), root) == known.end()) {
    logger().error("[tool] name=path_guard unknown_root rejected root={}", root.string());
    return fail("Workspace root '" + root.string() +
                "' is not a project or workspace folder. Open a project in the sidebar so file "
                "tools know which workspace to use.");
  }
  const fs::path given(path);
  // An absolute path is taken as given and a relative one is joined to the root; both then pass
  // the same boundary check.
  const fs::path candidate = given.is_absolute() ? given : root / given;
  // Must come before is_inside(), which compares names only: canonical() first resolves links and
  // "..", so "../x" is judged by where it really leads. It also fails for a path that does not
  // exist.
  const fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return fail("Path not found in workspace '" + root.string() + "': " + ec.message());
  if (!is_inside(canonical, root)) {
    logger().error("[tool] name=path_guard path_escape rejected path={} root={}",
                   canonical.string(), root.string());
    return fail("Path '" + canonical.string() + "' escapes workspace boundary '" + root.string() +
                "' and cannot be accessed.");
  }
  return Resolved{root, canonical};
}

}  // namespace

// Gathers each project's main folder and the folders of its workspaces. A failed query fails the
// whole call instead of giving a partial list.
Result<ToolRoots> known_tool_roots(const app::AppState& state) {
  // Read under the lock, resolved after it: canonical() may wait on a
  // slow file system.
  auto stored = detail::with_database(state, [](db::Database& db) -> db::DbResult<std::vector<std::string>> {
    auto projects = db.list_projects();
    if (!projects) return tl::unexpected(projects.error());
    std::vector<std::string> folders;
    for (const auto& project : *projects) {
      folders.push_back(project.main_repo_path);
      auto workspaces = db.list_workspaces(project.id);
      if (!workspaces) return tl::unexpected(workspaces.error());
      // The worktree id is used as a folder path; a workspace without one adds nothing.
      for (const auto& workspace : *workspaces)
        if (workspace.worktree_id) folders.push_back(*workspace.worktree_id);
    }
    return folders;
  });
  if (!stored) return tl::unexpected(stored.error());
  ToolRoots roots;
  for (const auto& folder : *stored) {
    // A relative folder would depend on where the program was started.
    if (!fs::path(folder).is_absolute()) continue;
    std::error_code ec;
    // A folder that cannot be resolved, for example because it was deleted, is left out so that
    // the other roots stay usable.
    auto canonical = fs::canonical(folder, ec);
    if (!ec) roots.push_back(std::move(canonical));
  }
  return roots;
}

// Applies the same checks as the two tools but opens nothing, and hands back only the canonical
// path.
Result<fs::path> resolve_tool_path(const std::string& path,
                                   const std::optional<std::string>& root,
                                   const ToolRoots& known) {
  auto r = resolve(path, root, known);
  if (!r) return tl::unexpected(r.error());
  return r->path;
}

// The roots are queried again on each call, so a project added or removed since the last call is
// taken into account.
Result<ToolReadFileResult> tool_read_file(std::string path,
                                          std::optional<std::string> workspace_root,
                                          bridge::Managed<app::AppState> state) {
  auto known = known_tool_roots(*state);
  if (!known) return tl::unexpected(known.error());
  return read_tool_file(path, workspace_root, *known);
}

Result<ToolListDirectoryResult> tool_list_directory(std::string path,
                                                    std::optional<std::string> workspace_root,
                                                    bridge::Managed<app::AppState> state) {
  auto known = known_tool_roots(*state);
  if (!known) return tl::unexpected(known.error());
  return list_tool_directory(path, workspace_root, *known);
}

// The byte count in the result is that of the returned content, after any cut, not the size of the
// file on disk.
Result<ToolReadFileResult> read_tool_file(const std::string& path,
                                          const std::optional<std::string>& workspace_root,
                                          const ToolRoots& known) {
  auto where = resolve(path, workspace_root, known);
  if (!where) return tl::unexpected(where.error());
  auto fd = open_beneath(where->root, where->path.lexically_relative(where->root));
  if (!fd) return fail("Failed to open file for built-in read_file: " + fd.error().text);
  // The type is read from the open descriptor, not from the path, so it belongs to the very file
  // that is read below.
  struct stat st {};
  // Only regular files: a folder, FIFO, socket or device is no file to read.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail("Built-in read_file requires a file path.");

  // One byte past the limit tells whether the file goes on. A read may
  // return less than asked before the end, so read until full or at the end.
  std::string content(kToolReadLimit + 1, '\0');
  std::size_t n = 0;
  while (n < content.size()) {
    const ssize_t got = ::read(fd->get(), content.data() + n, content.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("Failed to read file for built-in read_file: " + errno_text(errno));
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  // With a limit of 100, a file of 100 bytes gives n = 100 and is complete; a longer one gives n =
  // 101, is marked truncated and loses the extra byte.
  const bool truncated = n > kToolReadLimit;
  content.resize(std::min(n, kToolReadLimit));
  if (runtime::lossy_utf8(content) != content)
    return fail("Built-in read_file only supports UTF-8 text files.");
  logger().info("[tool] name=read_file called bytes={}", content.size());
  // Taken before the content is moved into the result, after which its size could no longer be
  // relied on.
  const auto bytes = static_cast<std::uint64_t>(content.size());
  return ToolReadFileResult{std::move(content), truncated, bytes};
}

Result<ToolListDirectoryResult> list_tool_directory(const std::string& path,
                                                    const std::optional<std::string>& workspace_root,
                                                    const ToolRoots& known) {
  auto where = resolve(path, workspace_root, known);
  if (!where) return tl::unexpected(where.error());
  auto fd = open_beneath(where->root, where->path.lexically_relative(where->root));
  if (!fd) return fail("Failed to list directory for built-in list_directory: " + fd.error().text);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("Built-in list_directory requires a directory path.");
  // Kept because release() gives up ownership. If fdopendir() fails, the descriptor still has to
  // be closed by hand; if it succeeds, closedir() closes it.
  const int dir_fd = fd->get();
  DIR* dir = ::fdopendir(fd->release());
  if (dir == nullptr) {
    // Saved first, since close() may overwrite errno.
    const int err = errno;
    ::close(dir_fd);
    return fail("Failed to list directory for built-in list_directory: " + errno_text(err));
  }
  ToolListDirectoryResult out;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // An entry that can no longer be examined, such as one deleted since readdir() returned it, is
    // skipped and the listing goes on.
    struct stat entry {};
    // The entry itself: a link to a folder is a "file" of its own size.
    if (::fstatat(::dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out.entries.push_back(ToolDirectoryEntry{runtime::lossy_utf8(name),
                                             S_ISDIR(entry.st_mode) ? "dir" : "file",
                                             static_cast<std::uint64_t>(entry.st_size)});
  }
  ::closedir(dir);
  // readdir() promises no order. Names compare by byte, so "B" comes before "a", and names that
  // became equal through character replacement keep the order in which they were read.
  std::stable_sort(
      out.entries.begin(), out.entries.end(),
      [](const ToolDirectoryEntry& a, const ToolDirectoryEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace quorvane::commands
