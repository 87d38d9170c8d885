#pragma once
// File-name search: files of an ignore-aware walk whose path below the root
// holds the query, both compared in their canonical caseless form
// (search/caseless.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/walker.hpp"

namespace quorvane::search {

// `text` lower-cased by the full Unicode mapping (one character may become
// two; a capital sigma ending a word becomes the final small sigma). Bytes
// that are not UTF-8 become U+FFFD first.
std::string lower_case(std::string_view text);

struct NameHit {
  std::string path;           // as the walk formed it, made valid UTF-8
  std::string relative_path;  // below the root, "/" between names, letters as on disk
  bool non_utf8 = false;      // the path on disk is not UTF-8: the texts only show it
};

// The first `limit` files (not folders; links by their own path) in walk
// order whose relative path contains the query, both made `caseless`. Opens no
// file. Blocks on the disk.
std::vector<NameHit> search_names(const std::string& root, std::string_view query,
                                  std::uint64_t limit, const WalkOptions& walk_options = {});

}  // namespace quorvane::search
