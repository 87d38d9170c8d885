#include "pty/ansi_filter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorvane::pty {
namespace {

std::string feed(AnsiFilter& filter, std::string_view chunk) {
  const auto out =
      filter.feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
  return std::string(out.begin(), out.end());
}

std::string filter_whole(std::string_view input) {
  AnsiFilter filter;
  return feed(filter, input);
}

struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

std::vector<Case> cases() {
  const std::string esc = "\x1b";
  const std::string icon_text(3000, 'i');
  return {
      {"plain text passes", "hello\r\nworld", "hello\r\nworld"},
      {"empty chunk", "", ""},
      {"OSC 0 title with BEL", "a" + esc + "]0;title\x07" + "b", "ab"},
      {"OSC 2 title with ST", "a" + esc + "]2;title" + esc + "\\b", "ab"},
      {"OSC 7 folder report", esc + "]7;file://host/home/u\x07$ ", "$ "},
      {"OSC 9;9 folder report", esc + "]9;9;\"/home/u\"\x07", ""},
      {"OSC 9;4 progress", esc + "]9;4;1;50\x07", ""},
      {"OSC 52 clipboard", esc + "]52;c;dGV4dA==\x07", ""},
      {"OSC 50 font and 705", esc + "]50;font\x07" + esc + "]705;x\x07", ""},
      {"OSC without number", esc + "]\x07", ""},
      {"OSC 133 mark passes", esc + "]133;A\x07", esc + "]133;A\x07"},
      {"OSC 8 link passes", esc + "]8;;http://x" + esc + "\\", esc + "]8;;http://x" + esc + "\\"},
      {"OSC 10 colour query passes", esc + "]10;?\x07", esc + "]10;?\x07"},
      {"CSI 21 t removed", esc + "[21t", ""},
      {"CSI 22;21 t removed", esc + "[22;21t", ""},
      {"CSI 121 t passes", esc + "[121t", esc + "[121t"},
      {"CSI 8;24;80 t passes", esc + "[8;24;80t", esc + "[8;24;80t"},
      {"CSI 2 J passes", esc + "[2J", esc + "[2J"},
      {"CSI with intermediate passes", esc + "[ q", esc + "[ q"},
      {"CSI aborted by control byte", esc + "[3\nx", esc + "[3\nx"},
      {"ESC c and ESC Z removed", "a" + esc + "c" + esc + "Zb", "ab"},
      {"ESC 7 passes", esc + "7", esc + "7"},
      {"ESC ( B passes", esc + "(B", esc + "(B"},
      {"DCS passes as pieces", esc + "Pq#0" + esc + "\\", esc + "Pq#0" + esc + "\\"},
      {"ESC ESC passes both", esc + esc + "x", esc + esc + "x"},
      {"ESC inside a dropped OSC stays part of it", esc + "]0;a" + esc + "xb\x07" + "z", "z"},
      {"OSC 1 of 3000 bytes passes whole", esc + "]1;" + icon_text + "\x07",
       esc + "]1;" + icon_text + "\x07"},
      {"OSC 2 of 3000 bytes removed whole", esc + "]2;" + icon_text + "\x07" + "z", "z"},
      {"saturated OSC number passes", esc + "]1234567;x\x07", esc + "]1234567;x\x07"},
  };
}

TEST(AnsiFilterTest, RemovesExactlyTheListedSequences) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_whole(c.input), c.expected);
  }
}

// Splitting the stream anywhere must not change what comes out: this is
// what carries sequences across reads of the terminal.
TEST(AnsiFilterTest, EverySplitPointGivesTheSameOutput) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    for (std::size_t at = 0; at <= c.input.size(); ++at) {
      AnsiFilter filter;
      std::string out = feed(filter, std::string_view(c.input).substr(0, at));
      out += feed(filter, std::string_view(c.input).substr(at));
      ASSERT_EQ(out, c.expected) << "split at " << at;
    }
  }
}

TEST(AnsiFilterTest, RandomChunkingMatchesWholeFeeding) {
  std::mt19937 rng(7);
  const std::string alphabet = "\x1b\x07[]\\;0123456789tZc2721Pab\n";
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int length = std::uniform_int_distribution<int>(0, 300)(rng);
    for (int i = 0; i < length; ++i) {
      input.push_back(
          alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)]);
    }
    const std::string whole = filter_whole(input);
    AnsiFilter filter;
    std::string pieces;
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 7)(rng);
      pieces += feed(filter, std::string_view(input).substr(at, n));
      at += n;
    }
    ASSERT_EQ(pieces, whole) << "round " << round;
  }
}

TEST(AnsiFilterTest, HoldsSplitSequencesUntilTheyEnd) {
  AnsiFilter filter;
  EXPECT_EQ(feed(filter, "ab\x1b]7"), "ab");
  EXPECT_EQ(feed(filter, ";abc\x07"), "");

  EXPECT_EQ(feed(filter, "x\x1b[3"), "x");
  EXPECT_EQ(filter.held_bytes(), 3u);
  EXPECT_EQ(feed(filter, "1mred"), "\x1b[31mred");
}

TEST(AnsiFilterTest, LongOscPassesInPiecesOfBoundedSize) {
  AnsiFilter filter;
  const std::string text(3000, 'i');
  const std::string head = "\x1b]1;";
  std::string out = feed(filter, head + text);
  // 1024 and 1024 bytes are out; the rest waits for its terminator.
  EXPECT_EQ(out.size(), 2048u);
  EXPECT_LT(filter.held_bytes(), AnsiFilter::kOscPieceBytes);
  out += feed(filter, "\x07");
  EXPECT_EQ(out, head + text + "\x07");
}

// Regression: untrusted output could make the filter hold back without
// limit (an endless CSI parameter run or OSC number) and hide what follows.
TEST(AnsiFilterTest, BoundsWhatItHoldsBackFromEndlessSequences) {
  {
    AnsiFilter filter;
    const std::string params(5000, '1');
    const std::string out = feed(filter, "\x1b[" + params + "m after");
    EXPECT_EQ(out, "\x1b[" + params + "m after");
    EXPECT_LE(filter.held_bytes(), AnsiFilter::kMaxCsiParamBytes + 2);
  }
  {
    AnsiFilter filter;
    std::string out = feed(filter, "\x1b[");
    for (int i = 0; i < 100; ++i) {
      out += feed(filter, std::string(100, ';'));
      ASSERT_LE(filter.held_bytes(), AnsiFilter::kMaxCsiParamBytes + 2);
    }
    EXPECT_EQ(out.size(), 2u + 100u * 100u - filter.held_bytes());
  }
  {
    AnsiFilter filter;
    const std::string digits(50, '9');
    EXPECT_EQ(feed(filter, "\x1b]" + digits), "\x1b]" + digits);
    EXPECT_EQ(filter.held_bytes(), 0u);
    EXPECT_EQ(feed(filter, ";x\x07ok"), ";x\x07ok");
  }
  {
    // Regression: ESC bytes inside an OSC skipped the cut (found by fuzzing).
    for (const char* head : {"\x1b]1;", "\x1b]2;"}) {
      AnsiFilter filter;
      std::string out = feed(filter, head);
      for (int i = 0; i < 100; ++i) {
        out += feed(filter, std::string(100, '\x1b'));
        ASSERT_LE(filter.held_bytes(), AnsiFilter::kOscPieceBytes + 1);
      }
    }
  }
  {
    // A dropped OSC never holds more than one piece, and is never shown.
    AnsiFilter filter;
    std::string out = feed(filter, "\x1b]52;c;");
    for (int i = 0; i < 100; ++i) {
      out += feed(filter, std::string(1000, 'A'));
      ASSERT_LE(filter.held_bytes(), AnsiFilter::kOscPieceBytes);
    }
    out += feed(filter, "\x07visible");
    EXPECT_EQ(out, "visible");
  }
}

}  // namespace
}  // namespace quorvane::pty
