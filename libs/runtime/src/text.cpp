/*
 * Searches text for two bytes, either side by side or whichever comes first. Both public functions
 * hand find_first the same test in two forms: a mask over 16 places for the SSE2 block loop, and a
 * check of one place for the tail. Without SSE2 the one-place loop does all the work.
 */
#include "runtime/text.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::runtime {
namespace {

// The first place at or after `from` where `match` holds, where the `reach`
// bytes after it can be read too. `hits` tells it of 16 places at once, as a
// mask.
template <class Hits, class Match>
std::size_t find_first(std::string_view text, std::size_t from, std::size_t reach,
                       [[maybe_unused]] Hits hits, Match match) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  // A block needs 16 + reach readable bytes. With 20 bytes and reach 1, one block covers places 0
  // to 15 and the loop below tries 16, 17 and 18.
  for (; i + 16 + reach <= n; i += 16) {
    // Bit k of the mask stands for place i + k, so the lowest set bit is the earliest match.
    if (const auto found = static_cast<unsigned>(hits(s + i)); found != 0)
      return i + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  for (; i + reach < n; ++i)
    if (match(s + i)) return i;
  return std::string_view::npos;
}

#if defined(__SSE2__)
__m128i load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
#endif

}  // namespace

std::size_t find_pair(std::string_view text, char first, char second, std::size_t from) {
#if defined(__SSE2__)
  const __m128i want_first = _mm_set1_epi8(first);
  const __m128i want_second = _mm_set1_epi8(second);
  const auto hits = [&](const char* at) {
    // The second load starts one byte later, so bit k needs at[k] and at[k + 1] to match; that
    // 17th byte is why reach is 1.
    return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load(at), want_first),
                                           _mm_cmpeq_epi8(load(at + 1), want_second)));
  };
#else
  const auto hits = [](const char*) { return 0; };
#endif
  return find_first(text, from, 1, hits,
                    [&](const char* at) { return at[0] == first && at[1] == second; });
}

std::size_t find_either(std::string_view text, char first, char second, std::size_t from) {
#if defined(__SSE2__)
  const __m128i want_first = _mm_set1_epi8(first);
  const __m128i want_second = _mm_set1_epi8(second);
  const auto hits = [&](const char* at) {
    const __m128i here = load(at);
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(here, want_first), _mm_cmpeq_epi8(here, want_second)));
  };
#else
  const auto hits = [](const char*) { return 0; };
#endif
  return find_first(text, from, 0, hits,
                    [&](const char* at) { return *at == first || *at == second; });
}

}  // namespace quorvane::runtime
