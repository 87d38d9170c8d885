#pragma once
// The index file read on its own, beside the library's load of it, so the
// stat pass can start before that load ends; and the tree the file says its
// entries make (git's cached tree, dropped for every folder an index change
// touches): when it names HEAD's tree, HEAD against the index has nothing
// to show, and the walk of every tree HEAD holds can be skipped.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::commands::lg {

struct IndexFile {
  // In the file's order, with the library's field meanings; each path
  // points into `paths`.
  std::vector<git_index_entry> entries;
  std::string paths;
  git_oid checksum{};               // the file's trailing checksum, as the library reports it
  std::optional<git_oid> top_tree;  // the cached tree of the top folder, when kept
};

// The index file at `path`: versions 2 to 4, every extension it needs
// understood. Nothing when it is absent, unreadable, malformed or needs an
// extension this does not read (a split or sparse index). Reads; never
// writes. Whether it is the file the library loaded is for the caller to
// tell, by the checksum.
std::optional<IndexFile> read_index_file(const std::string& path);

}  // namespace quorvane::commands::lg
