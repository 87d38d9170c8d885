/*
 * Finds a picture to stand for a project and holds the containment check that keeps such a picture
 * inside it. The fixed candidates are tried first, then the icon folders are scanned, and the
 * first file that passes the size and containment tests ends the search. A candidate that is
 * absent, too large or outside the project is passed over without an error, so finding nothing is
 * a normal, empty answer. Links are resolved on both sides before paths are compared.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "commands/files.hpp"
#include "commands/fs.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// Tried in this order, before the icon folders.
constexpr std::string_view kIconCandidates[] = {
    "public/favicon.png", "public/logo.svg", "public/logo.png", "static/logo.png", "static/logo.svg",
    "src/assets/logo.svg", "src/assets/logo.png",
    "src-tauri/icons/icon.png",  // the native-side folder of desktop web-view projects
    "build/icon.png", "resources/icon.png", "assets/icon.png", "assets/logo.png", "assets/logo.svg",
    "icon.png", "logo.png", "logo.svg", ".github/logo.png",
};
constexpr std::string_view kIconFolders[] = {"assets/icons", "icons", "assets"};

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// realpath allocates the buffer it returns, so it is copied and freed here. It fails for a path
// that does not exist, which makes existence a precondition of the containment check.
Result<std::string> resolve(const std::string& path, std::string_view phrase) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return fail(std::string(phrase) + runtime::describe_errno(errno));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Present, not too large for an icon, and inside the project.
bool acceptable(const std::string& path, const std::string& root) {
  // stat follows links, so the size tested is that of the link's target.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxIconBytes) return false;
  return ensure_within_root(path, root).has_value();
}

// The comparison with the result is case-sensitive: "a.b.png" gives "png", "A.PNG" gives "PNG",
// and ".png" gives nothing because its only dot comes first.
std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

Result<void> ensure_within_root(const std::string& path, const std::string& root) {
  auto p = resolve(path, "Cannot resolve path: ");
  if (!p) return tl::unexpected(p.error());
  auto r = resolve(root, "Cannot resolve root: ");
  if (!r) return tl::unexpected(r.error());
  // The added "/" keeps siblings apart: with root "/a/app", "/a/app/x" passes and "/a/app2/x" does
  // not. A root of "/" needs its own case, since "//" would match no resolved path.
  if (*p == *r || *r == "/" || p->rfind(*r + "/", 0) == 0) return {};
  return fail("Path escapes project root");
}

Result<std::optional<std::string>> detect_project_icon(std::string project_path) {
  if (auto ok = validate_path(project_path); !ok) return tl::unexpected(ok.error());
  for (const auto candidate : kIconCandidates) {
    const std::string path = join(project_path, candidate);
    if (acceptable(path, project_path)) return std::optional<std::string>(runtime::lossy_utf8(path));
  }
  for (const auto folder : kIconFolders) {
    const std::string dir = join(project_path, folder);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    // Declared per folder, so an .ico in an earlier folder wins over a .png in a later one.
    std::optional<std::string> fallback;
    std::optional<std::string> found;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      const auto ext = extension(name);
      const bool preferred = ext == "png" || ext == "svg" || ext == "webp";
      // Tested before the path is built, so names that cannot win cost no file lookups; once one
      // .ico is kept, further ones are skipped.
      if (!preferred && (ext != "ico" || fallback)) continue;
      const std::string path = join(dir, name);
      if (!acceptable(path, project_path)) continue;
      if (preferred) {
        // Entries come in readdir's order, unsorted, so which of several preferred pictures wins
        // is up to the file system.
        found = path;
        break;
      }
      fallback = path;
    }
    ::closedir(d);
    if (found) return std::optional<std::string>(runtime::lossy_utf8(*found));
    if (fallback) return std::optional<std::string>(runtime::lossy_utf8(*fallback));
  }
  return std::optional<std::string>();
}

}  // namespace quorvane::commands
