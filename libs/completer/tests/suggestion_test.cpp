/*
 * Pins the JSON form of a Suggestion: member order, enum texts, number limits and escaping. It
 * also holds the two writers together, since append_json must give byte for byte what the codec
 * gives through json::encode and json::dump. The tests start from sample() and change single
 * fields.
 */
#include "completer/suggestion.hpp"

#include <gtest/gtest.h>

namespace quorvane::completer {
namespace {

Suggestion sample() {
  Suggestion s;
  s.display = "git";
  s.value = "git";
  s.insert_start = ByteOffset(0);
  // The largest 32-bit unsigned value, which must be written as 4294967295 and not as a negative
  // number.
  s.insert_end = ByteOffset(4294967295u);
  s.kind = SuggestKind::kHistoryLine;
  s.tier = PriorityTier::kContext;
  s.score = -12;
  s.source = kSourceHistory;
  return s;
}

TEST(SuggestionJson, NineMembersInOrderWithNullDescription) {
  EXPECT_EQ(json::dump(json::encode(sample())),
            R"({"display":"git","value":"git","insert_start":0,"insert_end":4294967295,)"
            R"("kind":"history-line","description":null,"tier":"context","score":-12,)"
            R"("source":"history"})");
}

TEST(SuggestionJson, ContextScoreIsNeverWritten) {
  auto boosted = sample();
  boosted.context_score = 1000;
  boosted.description = "d";
  auto plain = boosted;
  plain.context_score = 0;
  EXPECT_EQ(json::dump(json::encode(boosted)), json::dump(json::encode(plain)));
}

TEST(SuggestionJson, KindAndTierTexts) {
  const char* kinds[] = {"command",   "builtin", "subcommand", "flag",         "file",
                         "directory", "env-var", "alias",      "history-line", "argument"};
  // The index is cast to the enum, so these tables follow the order of the enumerators; reordering
  // the enum breaks the test.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(json::encode(static_cast<SuggestKind>(k)), kinds[k]);
  const char* tiers[] = {"high", "context", "default", "low"};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(json::encode(static_cast<PriorityTier>(t)), tiers[t]);
}

TEST(SuggestionJson, HandWrittenArrayMatchesTheCodec) {
  std::vector<Suggestion> rows;
  for (int k = 0; k < 10; ++k) {
    auto s = sample();
    s.kind = static_cast<SuggestKind>(k);
    s.tier = static_cast<PriorityTier>(k % 4);
    s.display = "a\"b\\c\n\t\x01 \xc3\xa9 \u2014";
    // Alternates the two ends of the 32-bit int range. The lowest is written as a subtraction
    // because 2147483648 does not fit in an int.
    s.score = k % 2 ? -2147483647 - 1 : 2147483647;
    // Rows 0, 3, 6 and 9 keep an empty description, so both null and text are written.
    if (k % 3) s.description = "x\ry";
    rows.push_back(s);
  }
  // The empty span comes first, to cover an array without elements.
  for (const auto& subset : {std::span<const Suggestion>(), std::span<const Suggestion>(rows)}) {
    std::string text;
    append_json(text, subset);
    EXPECT_EQ(text,
              json::dump(json::encode(std::vector<Suggestion>(subset.begin(), subset.end()))));
  }
}

}  // namespace
}  // namespace quorvane::completer
