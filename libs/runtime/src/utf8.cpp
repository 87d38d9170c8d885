/*
 * Validates, repairs and trims UTF-8, with utf8_sequence as the single judge of what is valid. The
 * other functions step through the text by the length it returns, and decode a code point only
 * after it has reported a positive length.
 */
#include "runtime/utf8.hpp"

namespace quorvane::runtime {

// `i` must be below s.size(), as the lead byte is read unchecked.
int utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or anything above F4 can't begin a sequence.
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -k;
    const auto b = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    // k counts the bytes that fitted before the bad one, which is left to be read afresh: E2 82 41
    // gives -2, and the 41 survives as "A".
    if (!ok) return -k;
  }
  return len;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: one broken byte grows into the three of U+FFFD.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int len = utf8_sequence(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else {
      out.append(kReplacementCharacter);
      i += static_cast<std::size_t>(-len);
    }
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const int len = utf8_sequence(bytes, i);
    if (len <= 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

namespace {

// The code point of the valid sequence at s[i] (of `len` bytes).
char32_t code_point(std::string_view s, std::size_t i, int len) {
  // Indexed by sequence length, the mask strips the length bits from the lead byte. E2 80 89
  // starts as 2, then becomes 0x80, then 0x2009.
  static constexpr unsigned char kLead[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & kLead[len];
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::size_t white_space_at(std::string_view s, std::size_t i) {
  const int len = utf8_sequence(s, i);
  return len > 0 && is_white_space(code_point(s, i, len)) ? static_cast<std::size_t>(len) : 0;
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const int len = utf8_sequence(s, 0);
    if (len <= 0 || !is_white_space(code_point(s, 0, len))) break;
    s.remove_prefix(static_cast<std::size_t>(len));
  }
  while (!s.empty()) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    const int len = utf8_sequence(s, start);
    // The sequence must reach the very end. In E3 80 80 80 the walk back finds a valid three-byte
    // space at 0, but the extra 80 after it counts as text, so trimming stops.
    if (len <= 0 || start + static_cast<std::size_t>(len) != s.size() ||
        !is_white_space(code_point(s, start, len)))
      break;
    s.remove_suffix(static_cast<std::size_t>(len));
  }
  return s;
}

}  // namespace quorvane::runtime
