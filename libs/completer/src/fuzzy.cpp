#include "completer/fuzzy.hpp"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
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
  const std::size_t head = std::min<std::size_t>(s.size(), kLengthPenaltyCap);
  if (std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(head),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return CharCount(static_cast<std::int64_t>(head));
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size() && n < kLengthPenaltyCap; ++n) i += utf8::decode(s, i).len;
  return CharCount(n);
}

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The bonus and gap terms of a match at `pos` after the one at `previous`.
std::int64_t match_term(std::int64_t pos, std::optional<std::int64_t> previous,
                        std::int64_t bonus) {
  if (!previous) return bonus - kLeadingGapPenalty * pos;
  if (pos == *previous + 1) return bonus + kConsecutiveBonus;
  return bonus - kInnerGapPenalty * (pos - *previous - 1);
}

// The bonus of a match at byte i of an ASCII candidate.
std::int64_t ascii_bonus(const unsigned char* c, std::size_t i) {
  if (i == 0) return kFirstCharBonus;
  if (is_boundary_char(c[i - 1])) return kBoundaryBonus;
  if (c[i] >= 'A' && c[i] <= 'Z' && c[i - 1] >= 'a' && c[i - 1] <= 'z') return kCamelBonus;
  return 0;
}

enum class Walk { kMatch, kNoMatch, kNotAscii };

// The greedy walk for an ASCII query over a candidate read as bytes, where
// a byte is a character: most candidates are ASCII, and this walk spares
// them the decoding. kNotAscii when it meets a byte above 0x7F before the
// walk ends; the general walk then decides.
Walk ascii_walk(std::string_view query, std::string_view candidate, std::int64_t& s) {
  const auto* c = reinterpret_cast<const unsigned char*>(candidate.data());
  const std::size_t n = candidate.size();
  std::size_t at = 0;
  std::optional<std::int64_t> previous;
  for (const char qc : query) {
    const auto lower = static_cast<unsigned char>(fold(static_cast<unsigned char>(qc)));
    const auto upper =
        lower >= 'a' && lower <= 'z' ? static_cast<unsigned char>(lower - ('a' - 'A')) : lower;
    std::size_t i = at;
    for (; i < n; ++i) {
      const unsigned char b = c[i];
      if (b == lower || b == upper) break;
      if (b >= 0x80) return Walk::kNotAscii;
    }
    if (i == n) return Walk::kNoMatch;
    const auto pos = static_cast<std::int64_t>(i);
    s += match_term(pos, previous, ascii_bonus(c, i));
    previous = pos;
    at = i + 1;
  }
  return Walk::kMatch;
}

// Greedy walk: every query character takes its first occurrence at or
// after the search position. Positions count characters; the gap terms
// are computed in 64 bits, so absurd lengths cannot overflow. False when
// the query does not occur in order.
bool general_walk(std::string_view query, std::string_view candidate, std::int64_t& s) {
  CharCount g(0);       // character position of the candidate scan
  std::size_t at = 0;   // byte position of the candidate scan
  char32_t before = 0;  // unfolded character at g - 1
  std::optional<std::int64_t> previous;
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
      s += match_term(pos.value, previous, bonus);
      previous = pos.value;
      found = true;
      break;
    }
    if (!found) return false;
  }
  return true;
}

#if defined(__SSE2__)
// Candidates from 16 to 64 bytes take the vector walk: up to four 16-byte
// loads, the last one ending at the candidate's end.
constexpr std::size_t kVectorMin = 16;
constexpr std::size_t kVectorMax = 64;

// ascii_walk on a candidate of kVectorMin to kVectorMax bytes, most of what
// is ever scored: where each query character occurs comes from one
// comparison per 16 bytes instead of a loop over the bytes.
Walk vector_walk(std::string_view query, std::string_view candidate, std::int64_t& s) {
  const auto* c = reinterpret_cast<const unsigned char*>(candidate.data());
  const std::size_t n = candidate.size();
  const std::size_t blocks = (n + 15) / 16;
  __m128i raw[4];
  __m128i folded[4];  // ASCII letters in lower case (other bytes changed too)
  unsigned offset[4];
  std::uint64_t high = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    offset[k] = static_cast<unsigned>(std::min(16 * k, n - 16));
    raw[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + offset[k]));
    folded[k] = _mm_or_si128(raw[k], _mm_set1_epi8(0x20));
    high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(raw[k])))
            << offset[k];
  }
  if (high != 0) return Walk::kNotAscii;
  // Each character of the query takes a byte of its own.
  if (query.size() > n) return Walk::kNoMatch;
  // Positions first, the bonuses only once all are found: nearly every
  // candidate fails, and fails sooner without them.
  std::size_t positions[kVectorMax];
  std::size_t at = 0;
  for (std::size_t qi = 0; qi < query.size(); ++qi) {
    const auto q = static_cast<unsigned char>(fold(static_cast<unsigned char>(query[qi])));
    // Only for a letter does the folded byte equal q exactly when the
    // byte folds to it.
    const bool letter = q >= 'a' && q <= 'z';
    const __m128i want = _mm_set1_epi8(static_cast<char>(q));
    std::uint64_t where = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
      const auto eq = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(letter ? folded[k] : raw[k], want)));
      where |= static_cast<std::uint64_t>(eq) << offset[k];
    }
    where &= at >= 64 ? 0 : ~std::uint64_t{0} << at;
    if (where == 0) return Walk::kNoMatch;
    positions[qi] = static_cast<std::size_t>(std::countr_zero(where));
    at = positions[qi] + 1;
  }
  std::optional<std::int64_t> previous;
  for (std::size_t qi = 0; qi < query.size(); ++qi) {
    const std::size_t i = positions[qi];
    const auto pos = static_cast<std::int64_t>(i);
    s += match_term(pos, previous, ascii_bonus(c, i));
    previous = pos;
  }
  return Walk::kMatch;
}
#endif

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<std::int32_t> score(std::string_view query, std::string_view candidate) {
  if (query.empty()) return 0;
  if (iequal_ascii(query, candidate)) return saturate(kExactBase - capped_length(candidate).value);

  std::int64_t s = 0;
  Walk walk = Walk::kNotAscii;
  if (is_ascii(query)) {
#if defined(__SSE2__)
    if (candidate.size() >= kVectorMin && candidate.size() <= kVectorMax)
      walk = vector_walk(query, candidate, s);
    else
#endif
      walk = ascii_walk(query, candidate, s);
  }
  if (walk == Walk::kNoMatch) return std::nullopt;
  if (walk == Walk::kNotAscii) {
    s = 0;
    if (!general_walk(query, candidate, s)) return std::nullopt;
  }
  if (candidate.size() >= query.size() && iequal_ascii(candidate.substr(0, query.size()), query))
    s += kPrefixBonus;
  s -= capped_length(candidate).value;
  return saturate(s);
}

}  // namespace quorvane::completer::fuzzy
