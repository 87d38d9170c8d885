#include "completer/fuzzy.hpp"

#include <gtest/gtest.h>

namespace quorvane::completer {
namespace {

struct ScoreCase {
  std::string query;
  std::string candidate;
  std::optional<std::int32_t> expected;
};

class ScoreTable : public testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTable, Score) {
  const auto& c = GetParam();
  EXPECT_EQ(fuzzy::score(c.query, c.candidate), c.expected)
      << "[" << c.query << "] against [" << c.candidate << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ScoreTable,
    testing::Values(ScoreCase{"", "anything", 0}, ScoreCase{"", "", 0},
                    ScoreCase{"a", "", std::nullopt}, ScoreCase{"git", "git", 997},
                    ScoreCase{"Status", "status", 994},
                    ScoreCase{std::string(40, 'x'), std::string(40, 'x'), 970},
                    ScoreCase{"ch", "checkout", 322}, ScoreCase{"co", "checkout", 66},
                    ScoreCase{"gco", "git checkout", 110}, ScoreCase{"pr", "PullRequest", 117},
                    ScoreCase{"pr", "pullRequest", 117}, ScoreCase{"zz", "checkout", std::nullopt},
                    ScoreCase{"\xc3\x89", "\xc3\xa9", std::nullopt},  // É is not folded to é
                    ScoreCase{"E", "e", 999}, ScoreCase{"ba", "ab", std::nullopt},
                    // A boundary wins over a camel hump: "-R" gives 60, not 50.
                    ScoreCase{"r", "pull-Request", 60 - 10 - 12},
                    // Camel humps by Unicode properties: Ä after a lower-case ä.
                    ScoreCase{"\xc3\x84", "a\xc3\xa4\xc3\x84", 50 - 4 - 3},
                    // Positions count characters, not bytes: the x is at position 2.
                    ScoreCase{"x", "\xc3\xa9\xc3\xa9x", 0 - 4 - 3},
                    // Non-ASCII after the last match still counts one per character
                    // in the length: 90 + 40 + 200 - 4.
                    ScoreCase{"ab", "ab\xc3\xa9\xc3\xa9", 326},
                    // The tab is no boundary.
                    ScoreCase{"b", "a\tb", 0 - 4 - 3},
                    // Candidates of 16 bytes and more, read 16 at a time: matches in
                    // the last, overlapping block, after the first taken ones.
                    ScoreCase{"ts", "src/config_parser12.ts", -40 + 60 + 40 - 22},
                    ScoreCase{"st", "src/config_parser12.ts", 90 - 76 + 60 - 22},
                    ScoreCase{"C_P", "src/config_parser12.ts", -4 - 28 + 100 - 22},
                    ScoreCase{"pr", "xxxxxxxxxxxxxxxxxxxxPullRequest", 50 - 40 + 50 - 12 - 30},
                    ScoreCase{"zz", "src/config_parser12.ts", std::nullopt},
                    ScoreCase{std::string(20, 'a'), std::string(16, 'a'), std::nullopt},
                    // A long candidate with a character of two bytes counts it once.
                    ScoreCase{"x", "aaaaaaaaaaaaaaaaaa\xc3\xa9x", -38 - 20}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Score, AbsurdLengthsStayInRangeAndLinear) {
  // A 64 KiB query against a short candidate fails fast; a huge candidate's
  // gap penalty stays a plain negative number.
  const std::string big(64 * 1024, 'a');
  EXPECT_EQ(fuzzy::score(big, "aaa"), std::nullopt);
  const auto far = fuzzy::score("ab", "a" + std::string(1 << 20, 'x') + "b");
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(*far, 90 - 4 * (1 << 20) - 30);
  EXPECT_EQ(fuzzy::score(big, big), 970);
}

TEST(Score, StrayBytesMatchOnlyThemselves) {
  EXPECT_EQ(fuzzy::score("\xff", "a\xff"), -2 - 2);
  EXPECT_EQ(fuzzy::score("\xfe", "a\xff"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::completer
