#pragma once
// Minimal UTF-8 reading for the completer: validity checks and decoding that
// never fails (a byte that starts no valid sequence reads as one unit of its
// own, outside the Unicode range, so it only ever equals the same byte).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::completer::utf8 {

// Value given to a stray byte b: kStrayBase + b, above U+10FFFF.
inline constexpr char32_t kStrayBase = 0x110000;

struct Decoded {
  char32_t ch;
  std::size_t len;  // bytes, at least 1
};

// Length of the valid sequence at s[i] (s[i] >= 0x80), or 0 when invalid.
inline std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return len;
}

inline Decoded decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t len = sequence_length(s, i);
  if (len == 0) return {kStrayBase + b0, 1};
  char32_t ch = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k)
    ch = (ch << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {ch, len};
}

inline bool valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// True when byte position i of s starts a character (or is the end).
inline bool is_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

inline constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace quorvane::completer::utf8
