#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "runtime/time.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::runtime {
namespace {

using namespace std::chrono;

TEST(Rfc3339, FractionOnlyAsLongAsNeeded) {
  const UtcTime base = sys_days{2025y / March / 4} + 5h + 6min + 7s;
  EXPECT_EQ(format_rfc3339(base), "2025-03-04T05:06:07Z");
  EXPECT_EQ(format_rfc3339(base + 250ms), "2025-03-04T05:06:07.250Z");
  EXPECT_EQ(format_rfc3339(base + 1500ns), "2025-03-04T05:06:07.000001500Z");
  EXPECT_EQ(format_rfc3339(base + 12us), "2025-03-04T05:06:07.000012Z");
  EXPECT_EQ(format_rfc3339(base + 250ms, UtcSuffix::kOffset), "2025-03-04T05:06:07.250+00:00");
}

TEST(Rfc3339, ReadsBackWhatItWritesAndOffsets) {
  const UtcTime t = sys_days{2024y / February / 29} + 23h + 59min + 59s + 123456789ns;
  EXPECT_EQ(parse_rfc3339(format_rfc3339(t, UtcSuffix::kOffset)), t);
  EXPECT_EQ(parse_rfc3339("2024-03-01T01:00:00+02:00"), UtcTime(sys_days{2024y / February / 29} + 23h));
  for (const char* bad : {"", "2024-02-30T00:00:00Z", "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z",
                          "2024-01-01 00:00Zjunk", "yesterday"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

TEST(Utf8, LossyDecodingReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(lossy_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("\xE2\x9C"), "\xEF\xBF\xBD");
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong slash
}

TEST(Utf8, TrimsUnicodeWhiteSpaceFromBothEnds) {
  struct Case {
    std::string_view in, out;
  };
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

}  // namespace
}  // namespace quorvane::runtime
