#include "completer/fuzzy.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

#include "completer/offsets.hpp"
#include "utf8.hpp"

namespace quorvane::completer::fuzzy {
namespace {

constexpr std::int64_t kExactBase = 1000;
constexpr std::int64_t kLengthPenaltyCap = 30;  // characters
constexpr std::int64_t kFirstCharBonus = 90;
constexpr std::int64_t kBoundaryBonus = 60;
constexpr std::int64_t kCamelBonus = 50;
constexpr std::int64_t kConsecutiveBonus = 40;
constexpr std::int64_t kLeadingGapPenalty = 2;  // per skipped character
constexpr std::int64_t kInnerGapPenalty = 4;    // per skipped character
constexpr std::int64_t kPrefixBonus = 200;

constexpr char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_boundary_char(char32_t c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == ':' || c == '@' || c == '\\' ||
         c == '_';
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}
bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool iequal_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (utf8::ascii_lower(a[i]) != utf8::ascii_lower(b[i])) return false;
  return true;
}

// Characters of s, counted only up to the cap of the length penalty.
CharCount capped_length(std::string_view s) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size() && n < kLengthPenaltyCap; ++n) i += utf8::decode(s, i).len;
  return CharCount(n);
}

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<std::int32_t> score(std::string_view query, std::string_view candidate) {
  if (query.empty()) return 0;
  const std::int64_t length_penalty = capped_length(candidate).value;
  if (iequal_ascii(query, candidate)) return saturate(kExactBase - length_penalty);

  // Greedy walk: every query character takes its first occurrence at or
  // after the search position. Positions count characters; the gap terms
  // are computed in 64 bits, so absurd lengths cannot overflow.
  std::int64_t s = 0;
  CharCount g(0);       // character position of the candidate scan
  std::size_t at = 0;   // byte position of the candidate scan
  char32_t before = 0;  // unfolded character at g - 1
  std::optional<CharCount> previous;
  std::size_t qi = 0;
  while (qi < query.size()) {
    const auto [qc, qlen] = utf8::decode(query, qi);
    qi += qlen;
    const char32_t q = fold(qc);
    bool found = false;
    while (at < candidate.size()) {
      const auto [ch, len] = utf8::decode(candidate, at);
      at += len;
      const char32_t here_before = before;
      before = ch;
      const CharCount pos = g;
      g = CharCount(g.value + 1);
      if (fold(ch) != q) continue;
      std::int64_t bonus = 0;
      if (pos.value == 0)
        bonus = kFirstCharBonus;
      else if (is_boundary_char(here_before))
        bonus = kBoundaryBonus;
      else if (is_upper(ch) && is_lower(here_before))
        bonus = kCamelBonus;
      if (!previous)
        s += bonus - kLeadingGapPenalty * pos.value;
      else if (pos.value == previous->value + 1)
        s += bonus + kConsecutiveBonus;
      else
        s += bonus - kInnerGapPenalty * (pos.value - previous->value - 1);
      previous = pos;
      found = true;
      break;
    }
    if (!found) return std::nullopt;
  }
  if (candidate.size() >= query.size() && iequal_ascii(candidate.substr(0, query.size()), query))
    s += kPrefixBonus;
  s -= length_penalty;
  return saturate(s);
}

}  // namespace quorvane::completer::fuzzy
