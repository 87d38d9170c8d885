/*
 * Checks the runtime helpers for RFC 3339 time, UTF-8 and byte search. The time and UTF-8 tests
 * compare fixed inputs with exact answers, down to malformed sequences written as hex bytes. The
 * two search helpers also run against std::string_view's own find and find_first_of, for lengths
 * up to 50 with the wanted bytes planted at each place, so a slip at one offset shows up. Failure
 * messages carry the input or the loop values that name the case.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono;

TEST(Rfc3339, FractionOnlyAsLongAsNeeded) {
  const UtcTime base = sys_days{2025y / March / 4} + 5h + 6min + 7s;
  EXPECT_EQ(format_rfc3339(base), "2025-03-04T05:06:07Z");
  EXPECT_EQ(format_rfc3339(base + 250ms), "2025-03-04T05:06:07.250Z");
  // The fraction has three, six or nine digits, whichever is the shortest that loses nothing:
  // 250ms needs three, 12us six, and 1500ns nine because it is not a whole number of microseconds.
  EXPECT_EQ(format_rfc3339(base + 1500ns), "2025-03-04T05:06:07.000001500Z");
  EXPECT_EQ(format_rfc3339(base + 12us), "2025-03-04T05:06:07.000012Z");
  EXPECT_EQ(format_rfc3339(base + 250ms, UtcSuffix::kOffset), "2025-03-04T05:06:07.250+00:00");
}

TEST(Rfc3339, ReadsBackWhatItWritesAndOffsets) {
  const UtcTime t = sys_days{2024y / February / 29} + 23h + 59min + 59s + 123456789ns;
  EXPECT_EQ(parse_rfc3339(format_rfc3339(t, UtcSuffix::kOffset)), t);
  // 01:00 at two hours ahead of UTC is 23:00 UTC on the day before, which in the leap year 2024 is
  // 29 February.
  EXPECT_EQ(parse_rfc3339("2024-03-01T01:00:00+02:00"), UtcTime(sys_days{2024y / February / 29} + 23h));
  // A 30 February, a missing offset and a fraction point without digits must each give an empty
  // result, not a nearby time.
  for (const char* bad : {"", "2024-02-30T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z",
                          "2024-01-01 00:00Zjunk", "yesterday"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(Utf8, LossyDecodingReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(lossy_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A three-byte character cut after two bytes is one broken sequence and gives one U+FFFD. In the
  // next case 0xC0 can never start a character, so both bytes are replaced separately.
  EXPECT_EQ(lossy_utf8("\xE2\x9C"), "\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong slash
}

// A name holding U+FFFD itself is text; the Latin-1 byte it stands in for is not.
TEST(Utf8, TellsTextFromBytesThatAreNotUtf8) {
  for (const std::string_view text : {"", "plain", "caf\xC3\xA9", "lookalike-\xEF\xBF\xBD.txt",
                                      "\xF0\x9F\x98\x80"})
    EXPECT_TRUE(is_utf8(text)) << text;
  // ED A0 80 would encode the surrogate U+D800 and F4 90 80 80 would encode U+110000, just above
  // the last code point. Both have well-formed bit patterns, so checking lead and continuation
  // bytes alone would let them pass.
  for (const std::string_view bytes : {"lookalike-\xE9.txt", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x9C",
                                       "\xF4\x90\x80\x80", "ok\xFF"})
    EXPECT_FALSE(is_utf8(bytes)) << bytes;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceFromBothEnds) {
  struct Case {
    std::string_view in, out;
  };
  // In the last case no character has four continuation bytes, so they belong to nothing and only
  // the leading space goes.
  for (const Case& c : std::initializer_list<Case>{
           {"  name\t\n", "name"},
           {"\xC2\xA0\xE3\x80\x80name\xE2\x80\xA8", "name"},  // no-break, ideographic, line separator
           {" a b ", "a b"},
           {" \t\r\n\xC2\x85", ""},
           {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space is not white space
           {"x\xC3\xA9", "x\xC3\xA9"},
           {" \xFF ", "\xFF"},  // broken bytes stay as text
           {" \x80\x80\x80\x80", "\x80\x80\x80\x80"},
       })
    EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(FindPair, FindsTheFirstPairFromTheStart) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::size_t want;
  };
  constexpr auto npos = std::string_view::npos;
  // A start inside a pair skips it: from 3 the pair at 2 is missed and 6 is found. A start beyond
  // the end, such as 9 in four bytes, gives npos.
  for (const Case& c : std::initializer_list<Case>{
           {"", 0, npos},
           {"\x1b", 0, npos},
           {"\x1b]", 0, 0},
           {"]\x1b", 0, npos},
           {"\x1b\x1b]", 0, 1},
           {"ab\x1b]cd\x1b]", 3, 6},
           {"ab\x1b]", 9, npos},
           {"0123456789abcde\x1b]", 0, 15},    // the pair across two steps
           {"0123456789abcdef\x1b", 0, npos},  // the first byte last
           {"0123456789abcdef\x1b]\x1b]", 17, 18},
       })
    EXPECT_EQ(find_pair(c.text, '\x1b', ']', c.from), c.want) << c.text << " from " << c.from;
}

TEST(FindPair, AgreesWithASearchOfEveryPlace) {
  // Every length and place up to three steps, among first bytes that lead
  // no pair and second bytes that follow none.
  for (std::size_t n = 2; n <= 50; ++n) {
    std::string text(n, 'x');
    for (std::size_t i = 0; i < n; i += 3) text[i] = '\x1b';
    // The filler repeats as escape, "x", "]", so the two bytes meet only in the wrong order and
    // the text holds no pair until one is planted.
    for (std::size_t i = 2; i < n; i += 3) text[i] = ']';
    const std::size_t clean = std::string_view(text).find("\x1b]");
    ASSERT_EQ(find_pair(text, '\x1b', ']'), clean) << n;
    for (std::size_t at = 0; at + 1 < n; ++at) {
      std::string with = text;
      with[at] = '\x1b';
      with[at + 1] = ']';
      // Starting at at + 1 lands on the planted pair's second byte, so that pair must no longer be
      // found.
      for (std::size_t from : {std::size_t{0}, at / 2, at, at + 1}) {
        EXPECT_EQ(find_pair(with, '\x1b', ']', from), std::string_view(with).find("\x1b]", from))
            << n << " " << at << " " << from;
      }
    }
  }
}

TEST(FindEither, AgreesWithASearchOfEveryPlace) {
  // Either byte at every place up to three steps, the other one later or not at all.
  for (std::size_t n = 1; n <= 50; ++n) {
    const std::string clean(n, 'x');
    ASSERT_EQ(find_either(clean, '\x1b', '\xc2'), std::string_view::npos) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const char first : {'\x1b', '\xc2'}) {
        std::string text = clean;
        text[at] = first;
        // The other byte sits five places later, so a start at at + 1 must find it there, or
        // nothing when the text is too short.
        if (at + 5 < n) text[at + 5] = first == '\x1b' ? '\xc2' : '\x1b';
        for (std::size_t from : {std::size_t{0}, at, at + 1}) {
          EXPECT_EQ(find_either(text, '\x1b', '\xc2', from),
                    std::string_view(text).find_first_of("\x1b\xc2", from))
              << n << " " << at << " " << from;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::runtime
