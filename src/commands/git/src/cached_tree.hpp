#pragma once
// The tree an index file says its entries make: git keeps it in the file
// (the cached tree) and drops it for every folder an index change touches.
// When it names HEAD's tree, HEAD against the index has nothing to show,
// and the walk of every tree HEAD holds can be skipped, as git skips it.

#include <git2.h>

#include <string>

namespace quorvane::commands::lg {

// Whether the index file at `path` holds a cached tree for its top folder
// that is `tree`, and is the very file the library loaded (its checksum is
// `checksum`). False whenever that cannot be told: no cached tree or one
// dropped, an index of another version or another file, an unreadable or
// malformed file. Reads the file; never writes.
bool index_makes_tree(const std::string& path, const git_oid& checksum, const git_oid& tree);

}  // namespace quorvane::commands::lg
