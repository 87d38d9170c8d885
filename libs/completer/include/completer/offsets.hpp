#pragma once
// Positions in a command line. The lexer, the classifier and the insert
// ranges count bytes of the UTF-8 text; the fuzzy scorer counts characters
// (Unicode scalar values). Each has its own type so they cannot be mixed.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>

namespace quorvane::completer {

// A byte position in a line, or a length in bytes. Lines are limited to what
// 32 bits can address; longer inputs are cut there (see kMaxLineBytes).
struct ByteOffset {
  std::uint32_t value = 0;

  constexpr ByteOffset() = default;
  constexpr explicit ByteOffset(std::uint32_t v) : value(v) {}

  // A size_t position, saturated at the largest offset.
  static constexpr ByteOffset clamped(std::size_t n) {
    return ByteOffset(n > std::numeric_limits<std::uint32_t>::max()
                          ? std::numeric_limits<std::uint32_t>::max()
                          : static_cast<std::uint32_t>(n));
  }
  [[nodiscard]] constexpr std::size_t index() const { return value; }

  friend constexpr auto operator<=>(ByteOffset, ByteOffset) = default;
  friend std::ostream& operator<<(std::ostream& os, ByteOffset o) { return os << o.value << "b"; }
};

// The longest line the lexer reads, in bytes: offsets are 32-bit. Bytes past
// it are ignored rather than wrapped.
inline constexpr std::size_t kMaxLineBytes = std::numeric_limits<std::uint32_t>::max();

// A count of characters (Unicode scalar values), or a position counted in them.
struct CharCount {
  std::int64_t value = 0;

  constexpr CharCount() = default;
  constexpr explicit CharCount(std::int64_t v) : value(v) {}

  friend constexpr auto operator<=>(CharCount, CharCount) = default;
  friend std::ostream& operator<<(std::ostream& os, CharCount c) { return os << c.value << "ch"; }
};

}  // namespace quorvane::completer
