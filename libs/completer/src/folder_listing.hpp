#pragma once
// Folder listings, the completer's only contact with the file system.

#include <optional>
#include <string>
#include <vector>

namespace quorvane::completer::platform {

struct FolderEntry {
  std::string name;
  // From the listing itself, links not followed: a link to a folder is no folder.
  bool is_folder = false;
};

// The entries of `path` in listing order, without "." and "..". Nothing when
// the folder cannot be opened; an error in the middle ends the listing,
// keeping what was read. Blocking.
[[nodiscard]] std::optional<std::vector<FolderEntry>> list_folder(const std::string& path);

// Names of the regular files of `folder`, links followed, in listing order;
// with `executable_only`, only those the process may execute. Entries that
// cannot be queried are skipped; an unreadable folder gives none. Blocking.
[[nodiscard]] std::vector<std::string> regular_files(const std::string& folder,
                                                     bool executable_only);

}  // namespace quorvane::completer::platform
