#pragma once
// The ignore-aware walk under a root folder that the text and file-name
// searches share.
//
// Rules: depth first, a folder before its contents, the entries of a folder
// in the order the file system lists them. Names beginning with "." are
// skipped with everything below them. ".ignore" files count everywhere;
// ".gitignore" files, the repository's info/exclude and the user's global
// excludes file count only inside a git repository. Ignore files in the
// folders above the root count too (".gitignore" up to the repository's top).
// Precedence: every ".ignore" (deepest first) over every ".gitignore"
// (deepest first) over info/exclude over the global file. An ignored folder
// is not entered, so nothing below it can be re-included. Links are never
// followed (a root that is a link is). An unreadable folder is an error item
// and the walk goes on.

#include <functional>
#include <string>

namespace quorvane::search {

enum class EntryKind { kDir, kFile, kSymlink, kOther };

struct WalkItem {
  std::string path;      // the root text, then "/" and each name (no "/" doubled after the root)
  std::string relative;  // below the root, "/" between names; empty for the root itself
  EntryKind kind = EntryKind::kOther;
  int error = 0;  // errno of an unreadable folder or missing root; then only `path` is set
};

struct WalkOptions {
  // The global excludes file; empty means located as git does from
  // $XDG_CONFIG_HOME, $HOME and their git config files.
  std::string global_excludes;
  bool locate_global_excludes = true;
  // Folders listed ahead of the walk at once, on the blocking pool; the
  // order of the items does not change with it.
  unsigned threads = 1;
};

// Calls `visit` for every item; `visit` returns false to end the walk. The
// root itself is visited only when it is not a folder (or is missing).
// Blocks on the disk.
void walk(const std::string& root, const WalkOptions& options,
          const std::function<bool(const WalkItem&)>& visit);

// Where git looks for the user's global excludes file: core.excludesFile of
// the XDG or home git config (the later wins), else
// $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore.
std::string locate_global_excludes();

}  // namespace quorvane::search
