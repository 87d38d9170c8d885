/*
 * Checks how history records are scored, put into tiers and turned into ranked candidates.
 * context_score adds up points for the typed prefix, the place, the exit code, the run count and
 * the age, and measures age within the TimeRange that time_range() takes from a set of records.
 * The expected totals are sums of these terms, so a changed weight shows up in several tests, and
 * may also change the ranking that candidates() gives. shorten_dir is tested last, with the same
 * short form that a candidate's description shows.
 */
#include <gtest/gtest.h>

#include "completer/sources.hpp"

namespace quorvane::completer {
namespace {

using sources::history::HistoryQuery;
using sources::history::TimeRange;

// The default folder equals the one the queries use, so a record counts as run in the same folder
// unless a test passes another, such as "/x".
HistoryRecord rec(std::string command, std::string cwd = "/w") {
  return HistoryRecord{.command = std::move(command), .cwd = std::move(cwd)};
}

TEST(HistoryScore, Terms) {
  const HistoryQuery query{"/w", "/repo", "ws"};
  const std::optional<TimeRange> range = TimeRange{1000, 2000};
  struct Case {
    const char* what;
    HistoryRecord record;
    std::string_view prefix;
    std::int64_t expected;
  };
  // Takes the record by value, changes that copy and returns it, so a table row can set single
  // fields inline.
  auto with = [](HistoryRecord r, auto&& change) {
    change(r);
    return r;
  };
  // Most rows use "/x" to keep the 400 points for the same folder out, leaving 8 for a single run
  // plus the term under test: exit 0 gives 8 + 120, five runs give 5 * 8. Recency is worth up to
  // 100: 1999 lies 999/1000 into the range, so 99.9 is cut to 99.
  const Case cases[] = {
      {"count only", rec("ls", "/x"), "", 8},
      {"prefix", rec("git status", "/x"), "git", 1008},
      {"prefix is case-sensitive", rec("git status", "/x"), "Git", 8},
      {"prefix longer than the command", rec("gi", "/x"), "git", 8},
      {"same folder", rec("ls"), "", 408},
      {"folder compared as bytes", rec("ls", "/W"), "", 8},
      {"same repo and workspace",
       with(rec("ls", "/x"), [](auto& r) { r.repo_root = "/repo", r.workspace_id = "ws"; }), "",
       8 + 250 + 150},
      {"exit 0", with(rec("ls", "/x"), [](auto& r) { r.exit_code = 0; }), "", 128},
      {"exit 1", with(rec("ls", "/x"), [](auto& r) { r.exit_code = 1; }), "", 8 - 200},
      {"count 5", with(rec("ls", "/x"), [](auto& r) { r.count = 5; }), "", 40},
      {"newest", with(rec("ls", "/x"), [](auto& r) { r.started_at_ms = 2000; }), "", 108},
      {"halfway", with(rec("ls", "/x"), [](auto& r) { r.started_at_ms = 1500; }), "", 58},
      {"oldest", with(rec("ls", "/x"), [](auto& r) { r.started_at_ms = 1000; }), "", 8},
      {"rounded down", with(rec("ls", "/x"), [](auto& r) { r.started_at_ms = 1999; }), "", 8 + 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sources::history::context_score(c.record, query, c.prefix, range), c.expected)
        << c.what;
}

TEST(HistoryScore, RecencyNeedsARange) {
  auto a = rec("a", "/x"), b = rec("b", "/x");
  a.started_at_ms = 5;
  b.started_at_ms = 5;
  // Equal times make a range of width zero. Recency must then add nothing rather than divide by
  // that width.
  const std::vector<HistoryRecord> same{a, b};
  const HistoryQuery query{"/w"};
  EXPECT_EQ(sources::history::context_score(a, query, "", sources::history::time_range(same)), 8);
  // The record without a time is left out of the range, so it does not pull the smallest value
  // down to 0.
  const std::vector<HistoryRecord> one_timed{a, rec("c", "/x")};
  EXPECT_EQ(sources::history::time_range(one_timed)->smallest, 5);
  EXPECT_EQ(sources::history::context_score(a, query, "", sources::history::time_range(one_timed)),
            8);
  EXPECT_FALSE(sources::history::time_range(std::vector<HistoryRecord>{rec("x")}));
}

TEST(HistoryScore, ExtremeTimesDoNotOverflow) {
  auto oldest = rec("a", "/x"), newest = rec("b", "/x"), middle = rec("c", "/x");
  // The span between these two times is 2^64 - 1, which does not fit a signed 64-bit integer, and
  // multiplying it by 100 does not fit 64 bits at all.
  oldest.started_at_ms = std::numeric_limits<std::int64_t>::min();
  newest.started_at_ms = std::numeric_limits<std::int64_t>::max();
  middle.started_at_ms = 0;
  const std::vector<HistoryRecord> records{oldest, newest, middle};
  const auto range = sources::history::time_range(records);
  const HistoryQuery query{"/w"};
  EXPECT_EQ(sources::history::context_score(newest, query, "", range), 108);
  EXPECT_EQ(sources::history::context_score(middle, query, "", range),
            8 + 50);  // 2^63 * 100 / (2^64 - 1) rounds down to 50
  EXPECT_EQ(sources::history::context_score(oldest, query, "", range), 8);
}

TEST(HistoryTier, PromotedOnlyWithAPrefixAndTheSamePlace) {
  const HistoryQuery query{"/w", std::nullopt, "ws"};
  auto elsewhere_same_ws = rec("git push", "/x");
  elsewhere_same_ws.workspace_id = "ws";
  EXPECT_EQ(sources::history::tier(rec("git push"), query, "git"), PriorityTier::kContext);
  EXPECT_EQ(sources::history::tier(rec("git push"), query, ""), PriorityTier::kDefault);
  // The prefix is compared with case here, unlike names in the file system source.
  EXPECT_EQ(sources::history::tier(rec("git push"), query, "Git"), PriorityTier::kDefault);
  EXPECT_EQ(sources::history::tier(rec("git push", "/x"), query, "git"), PriorityTier::kDefault);
  // The shared workspace is enough for promotion although the folder differs.
  EXPECT_EQ(sources::history::tier(elsewhere_same_ws, query, "git"), PriorityTier::kContext);
}

TEST(HistoryCandidates, RankedByContextThenCommand) {
  auto failed = rec("make test");
  failed.exit_code = 2;
  auto often = rec("make build", "C:\\Users\\me\\projects\\app");
  often.count = 3;
  // The input order differs from the expected one, and "make zz" stands before "make aa", so the
  // tie between them has to be settled by the command text.
  const std::vector<HistoryRecord> records{rec("make zz"), failed, often, rec("make aa")};
  const auto candidates = sources::history::candidates(records, "/w", "make");
  std::vector<std::string> order;
  for (const auto& c : candidates) order.push_back(c.display);
  // 1408, 1408, 1208 (failed), 1024 (another folder)
  EXPECT_EQ(order, (std::vector<std::string>{"make aa", "make zz", "make test", "make build"}));
  // A failed run loses points but keeps its tier, since tier depends on prefix and place.
  EXPECT_EQ(candidates[2].tier, PriorityTier::kContext);
  EXPECT_EQ(candidates[3].tier, PriorityTier::kDefault);
  EXPECT_EQ(candidates[3].description, "history \u00b7 3\u00d7 in \u2026/projects/app");
  EXPECT_EQ(candidates[0].kind, SuggestKind::kHistoryLine);
  EXPECT_EQ(candidates[0].source, kSourceHistory);
}

TEST(ShortenDir, Forms) {
  // The last two parts of the path are kept, joined with forward slashes, and the ellipsis appears
  // when something was cut off. Empty parts do not count, so "//a//b/" has two parts and gets no
  // ellipsis.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Users\\me\\projects\\app", "\u2026/projects/app"},
      {"C:\\Users", "C:/Users"},
      {"/home/me/src/app", "\u2026/src/app"},
      {"//a//b/", "a/b"},
      {"/", ""},
      {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(shorten_dir(path), expected) << path;
}

}  // namespace
}  // namespace quorvane::completer
