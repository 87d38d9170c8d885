#include "char_width.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane::pty {
namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

// Zero-width and wide ranges of the interface's emulator (Unicode 11
// widths), so both draw a line in the same columns.
#include "char_width_tables.inc"

template <std::size_t N>
bool contains(const std::array<Range, N>& ranges, std::uint32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](std::uint32_t v, const Range& r) { return v < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->second;
}

}  // namespace

int char_width(std::uint32_t cp) {
  if (cp < std::min(kZeroWidth.front().first, kWide.front().first)) return 1;
  if (contains(kZeroWidth, cp)) return 0;
  if (contains(kWide, cp)) return 2;
  return 1;
}

}  // namespace quorvane::pty
