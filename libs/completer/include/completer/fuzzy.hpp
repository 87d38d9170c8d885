#pragma once
// The fuzzy scorer: does a typed fragment match a candidate, and how well.
// Pure; its results must be the same for every caller.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::completer::fuzzy {

// Score of `candidate` against `query` (both UTF-8), or nothing when the
// query's characters do not occur in the candidate in order. Letters are
// folded in ASCII only. An empty query matches everything with 0. Higher is
// better; scores compare only between calls with the same query. Linear in
// the candidate's length whatever the query's length; never fails.
[[nodiscard]] std::optional<std::int32_t> score(std::string_view query, std::string_view candidate);

}  // namespace quorvane::completer::fuzzy
