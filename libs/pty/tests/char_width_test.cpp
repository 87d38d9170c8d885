/*
 * Checks char_width against a table expanded from the emulator's own ranges, with one entry for
 * each code point from 0 to 0x10FFFF.
 */
#include "char_width.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvane::pty {
namespace char_width_test {

// The emulator's ranges themselves, which the width look-up is made from.
using Range = std::pair<std::uint32_t, std::uint32_t>;
#include "char_width_tables.inc"

TEST(CharWidth, EveryCodePointAsTheEmulatorsRangesSay) {
  constexpr std::uint32_t kEnd = 0x110000;
  std::vector<int> want(kEnd, 1);
  for (const auto& [first, last] : kWide)
    for (std::uint32_t cp = first; cp <= last; ++cp) want[cp] = 2;
  // Runs after the wide pass, so a code point in both tables is expected to be 0, not 2.
  for (const auto& [first, last] : kZeroWidth)
    for (std::uint32_t cp = first; cp <= last; ++cp) want[cp] = 0;
  for (std::uint32_t cp = 0; cp < kEnd; ++cp) ASSERT_EQ(char_width(cp), want[cp]) << std::hex << cp;
}

}  // namespace char_width_test
}  // namespace quorvane::pty
