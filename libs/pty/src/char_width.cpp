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

int width_by_ranges(std::uint32_t cp) {
  if (contains(kZeroWidth, cp)) return 0;
  if (contains(kWide, cp)) return 2;
  return 1;
}

// The widths of the first two planes (nearly all text, and the emoji), two
// bits each, taken from the ranges once: one look-up a character instead of
// two binary searches, which were a sixth of the time text beyond ASCII took
// through the shadow terminal.
constexpr std::uint32_t kTableEnd = 0x20000;

class WidthTable {
 public:
  WidthTable() {
    bits_.fill(0x55);  // 1 in every place
    set(kWide, 2);
    set(kZeroWidth, 0);  // wins where both would apply, as in the ranges' order
  }
  [[nodiscard]] int at(std::uint32_t cp) const { return (bits_[cp / 4] >> (cp % 4 * 2)) & 3; }

 private:
  template <std::size_t N>
  void set(const std::array<Range, N>& ranges, std::uint8_t width) {
    for (const auto& [first, last] : ranges) {
      for (std::uint32_t cp = first; cp <= last && cp < kTableEnd; ++cp) {
        std::uint8_t& byte = bits_[cp / 4];
        const int shift = static_cast<int>(cp % 4 * 2);
        byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (width << shift));
      }
    }
  }
  std::array<std::uint8_t, kTableEnd / 4> bits_{};
};

}  // namespace

int char_width(std::uint32_t cp) {
  if (cp < std::min(kZeroWidth.front().first, kWide.front().first)) return 1;
  if (cp < kTableEnd) {
    static const WidthTable table;
    return table.at(cp);
  }
  return width_by_ranges(cp);
}

}  // namespace quorvane::pty
