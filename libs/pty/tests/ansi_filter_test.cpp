#include "pty/ansi_filter.hpp"

#include <gtest/gtest.h>

#include "pty/shadow_terminal.hpp"

#include <algorithm>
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
  const std::string st = "\xc2\x9c";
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
      // A pasted script's text runs far past a title's bound.
      {"OSC 6973 command text, however long",
       "$ " + esc + "]6973;" + std::string(20000, 'c') + "\x07\r\n", "$ \r\n"},
      {"OSC without number", esc + "]\x07", ""},
      {"OSC 133 mark passes", esc + "]133;A\x07", esc + "]133;A\x07"},
      {"OSC 8 link passes", esc + "]8;;http://x" + esc + "\\", esc + "]8;;http://x" + esc + "\\"},
      {"OSC 10 colour query passes", esc + "]10;?\x07", esc + "]10;?\x07"},
      {"CSI 21 t removed", esc + "[21t", ""},
      {"CSI 22;21 t removed", esc + "[22;21t", ""},
      {"CSI 21 t removed but for the controls inside", esc + "[2\r\n1tb", "\r\nb"},
      {"CSI 121 t passes", esc + "[121t", esc + "[121t"},
      {"CSI 8;24;80 t passes", esc + "[8;24;80t", esc + "[8;24;80t"},
      {"CSI 2 J passes", esc + "[2J", esc + "[2J"},
      {"CSI with intermediate passes", esc + "[ q", esc + "[ q"},
      {"CSI aborted by control byte", esc + "[3\nx", esc + "[3\nx"},
      {"ESC c and ESC Z removed", "a" + esc + "c" + esc + "Zb", "ab"},
      {"ESC 7 passes", esc + "7", esc + "7"},
      {"ESC ( B passes", esc + "(B", esc + "(B"},
      {"DCS passes as pieces", esc + "Pq#0" + esc + "\\", esc + "Pq#0" + esc + "\\"},
      {"ESC ESC leaves out the void first one", esc + esc + "x", esc + "x"},
      {"ESC inside a dropped OSC ends it and begins a sequence", esc + "]0;a" + esc + "xb\x07" + "z",
       esc + "xb\x07z"},
      {"OSC 1 of 3000 bytes passes whole", esc + "]1;" + icon_text + "\x07",
       esc + "]1;" + icon_text + "\x07"},
      {"OSC 2 of 3000 bytes removed whole", esc + "]2;" + icon_text + "\x07" + "z", "z"},
      {"saturated OSC number passes", esc + "]1234567;x\x07", esc + "]1234567;x\x07"},
      // A number is read by its value, as the page reads it.
      {"OSC 52 behind leading zeros", esc + "]000000052;c;bHMK\x07" "b", "b"},
      {"C1 OSC 52 behind leading zeros, C1 ST", "\xc2\x9d" "0000000000052;c;bHMK\xc2\x9c" "b", "b"},
      {"a number of zeros alone is 0", esc + "]0000000000;t" + esc + "\\b", "b"},
      {"C0 controls between the digits", esc + "]5\x01" "2\x1f;c;bHMK\x07" "b", "b"},
      {"bytes no decoder reads between the digits", esc + "]5\xff\x80\xe4\xb8" "2;c;bHMK\x07" "b", "b"},
      {"a byte-order mark between the digits", esc + "]5\xef\xbb\xbf" "2;c;bHMK\x07" "b", "b"},
      {"a passed OSC keeps one leading zero", esc + "]0\x01" "0008;;x\x07", esc + "]08;;x\x07"},
      {"text in the number ends it", esc + "]5\xc3\xa9" "2;x\x07", esc + "]5\xc3\xa9" "2;x\x07"},
      // The removed sequence ended the character begun before it.
      {"continuation bytes after a removed OSC", "a\xe4\xb8" + esc + "]0;t\x07\xad" "b", "a\xe4\xb8" "b"},
      {"continuation bytes after a removed ESC Z", "a\xf0\x9f" + esc + "Z\x98\x80" "b", "a\xf0\x9f" "b"},
      {"a character after a removed OSC passes", "a\xe4" + esc + "]2;t\x07\xe4\xb8\xad", "a\xe4\xe4\xb8\xad"},
      {"C1 OSC title removed", "a\xc2\x9d" "0;t\xc2\x9c" "b", "ab"},
      {"C1 OSC clipboard removed", "\xc2\x9d" "52;c;eA==\x07", ""},
      {"C1 OSC link passes", "\xc2\x9d" "8;;http://x\x07", "\xc2\x9d" "8;;http://x\x07"},
      {"a C1 OSC after a passed one ends it with BEL", esc + "]8;;x\xc2\x9d" "2;t\x07" "z",
       esc + "]8;;x\x07z"},
      {"ESC c keeps the controls before it", "a" + esc + "\nc" + esc + "\r\x7fZb", "a\n\rb"},
      {"ESC c after a void ESC removed", "a" + esc + esc + "cb", "ab"},
      // The ESC of a removed sequence ends a DCS, SOS, PM or APC string on
      // the page; ST ends it in its place, or the string would take the
      // text after it.
      {"a removed OSC ends the DCS before it", esc + "P" + esc + "]" + esc + "\\a",
       esc + "P" + st + "a"},
      {"a removed title report ends an SOS; the control inside acts",
       esc + "X" + esc + "[2\n1tb", esc + "X" + st + "\nb"},
      {"a removed reset ends a C1 APC", "\xc2\x9fx" + esc + "cb", "\xc2\x9fx" + st + "b"},
      {"a void ESC ends a PM before a removed title", esc + "^x" + esc + "\n" + esc + "]0;t\x07" "b",
       esc + "^x" + st + "\nb"},
      {"text beyond ASCII leaves a DCS body going on", esc + "Pq\xc2\xa0" + esc + "Zb",
       esc + "Pq\xc2\xa0" + st + "b"},
      {"a string ended by its ST needs no other end", esc + "P" + esc + "\\" + esc + "]0;t\x07" "b",
       esc + "P" + esc + "\\b"},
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
  // Controls inside an escape or a CSI, which act in place.
  for (const char* start : {"\x1b", "\x1b[", "\x1b[12"}) {
    AnsiFilter filter;
    std::string out = feed(filter, start);
    for (int i = 0; i < 100; ++i) {
      out += feed(filter, std::string(100, '\n'));
      ASSERT_LE(filter.held_bytes(), AnsiFilter::kMaxEscapeControls + 4) << start;
    }
    out += feed(filter, "x");  // ends it: every control went out
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 100 * 100) << start;
  }
  // A run of C1 leads inside an OSC, each of which might begin its
  // terminator (found by fuzzing): removed or passed, it is held in pieces.
  for (const char* start : {"\x1b]52;c;", "\x1b]133;"}) {
    AnsiFilter filter;
    feed(filter, start);
    for (int i = 0; i < 100; ++i) {
      feed(filter, std::string(100, '\xc2'));
      ASSERT_LE(filter.held_bytes(), AnsiFilter::kOscPieceBytes + 1) << start;
    }
  }
  {
    AnsiFilter filter;
    // Such a number saturates: the OSC is passed on, in pieces as any other.
    const std::string digits(50, '9');
    std::string out = feed(filter, "\x1b]" + digits);
    EXPECT_LE(filter.held_bytes(), AnsiFilter::kOscPieceBytes);
    out += feed(filter, ";x\x07ok");
    EXPECT_EQ(out, "\x1b]" + digits + ";x\x07ok");
  }
  // Leading zeros and ignored controls in an OSC's number, however many,
  // are not held, and do not hide the number after them.
  for (const std::string& filler : {std::string("0"), std::string("0\x01"), std::string("\x0e")}) {
    AnsiFilter filter;
    std::string out = feed(filter, "\x1b]");
    for (int i = 0; i < 1000; ++i) {
      out += feed(filter, [&] {
        std::string s;
        for (int j = 0; j < 100; ++j) s += filler;
        return s;
      }());
      ASSERT_LE(filter.held_bytes(), 8u);
    }
    out += feed(filter, "52;c;bHMK\x07ok");
    EXPECT_EQ(out, "ok");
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

// Counts that would keep the interface's emulator busy for seconds are cut
// to the screen (24 rows, 80 columns); what the screen shows stays the same.
struct ClampCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::vector<ClampCase> clamp_cases() {
  const std::string e = "\x1b[";
  return {
      {"SU", e + "2147483647S", e + "24S"},
      {"SD", e + "99999999999999999999T", e + "24T"},
      {"IL and DL", e + "70000L" + e + "25M", e + "24L" + e + "24M"},
      {"ICH, DCH, ECH", e + "81@" + e + "1000000P" + e + "65536X", e + "80@" + e + "80P" + e + "80X"},
      {"REP past a screenful", "x" + e + "2147483647b", "x" + e + "1920b"},
      {"cursor moves", e + "99999A" + e + "99999B" + e + "99999C" + e + "99999D",
       e + "24A" + e + "24B" + e + "80C" + e + "80D"},
      {"line and column moves", e + "99999E" + e + "99999F" + e + "99999G" + e + "99999d",
       e + "24E" + e + "24F" + e + "80G" + e + "24d"},
      {"relative and absolute by position", e + "99999`" + e + "99999a" + e + "99999e",
       e + "80`" + e + "80a" + e + "24e"},
      {"tabs", e + "2147483647I" + e + "2147483647Z", e + "80I" + e + "80Z"},
      {"CUP and HVP per axis", e + "99999;99999H" + e + "5;99999f" + e + "99999H",
       e + "24;80H" + e + "5;80f" + e + "24H"},
      {"leading zeros and sub-parameters", e + "0000000000099999:3S", e + "24S"},
      {"a C0 control inside keeps its place", e + "99\r\n999S", "\r\n" + e + "24S"},
      {"the one-byte CSI", "\xc2\x9b" "2147483647S", e + "24S"},
      {"a CSI begun after an aborted one", e + "3" + "\x1b[2147483647S", e + "24S"},
      {"a CSI begun after ESC ESC", "\x1b\x1b[2147483647S", e + "24S"},
      // Removing a sequence must not join what came before it to what follows.
      {"a void CSI and a removed ESC Z", e + "39:\x1bZT", "T"},
      {"a void CSI past the bound and a removed title", e + std::string(1100, '9') + "\x1b]0;t\x07S",
       e + std::string(1100, '9') + "\x18S"},
      {"a cut count ends the string before it", "\x1bPq" + e + "99999S" + "\x1bPq" + e + "5S",
       "\x1bPq\xc2\x9c" + e + "24S" + "\x1bPq" + e + "5S"},
      {"a passed OSC and a removed ESC Z", "\x1b]133;A\x1bZtext", "\x1b]133;A\x07text"},
      {"a CSI after ESC and a control", "\x1b\n[2147483647S", "\n" + e + "24S"},
      {"a CSI ending a passed OSC", "\x1b]133;A\x1b[2147483647S", "\x1b]133;A\x07" + e + "24S"},
      {"a one-byte CSI inside a passed OSC", "\x1b]8;;u\xc2\x9b" "2147483647S",
       "\x1b]8;;u\x07" + e + "24S"},
      // The page decodes UTF-8 inside a CSI: a byte no decoder reads is
      // dropped and the CSI goes on; a C1 control begins its own sequence.
      {"bytes no decoder reads inside a CSI", e + "21\xc2" "1f" + e + "21\x80" "1f" + e + "9\xff" "9999S",
       e + "24f" + e + "24f" + e + "24S"},
      {"a C1 CSI inside a CSI", e + "7\xc2\x9b" "2147483647S", e + "24S"},
      {"a passed OSC ended by a C1 CSI that is voided", "\x1b]1\xc2\xc2\x9b\x1bZ\x9b" "95H",
       "\x1b]1\x07" "95H"},
      {"a byte no decoder reads after ESC", "\x1b\xc2[77H" "\x1b\x80[11111b", e + "24H" + e + "1920b"},
      {"a character inside a CSI ends it", e + "21\xe2\x80\x94" "1f", e + "21\xe2\x80\x94" "1f"},
      {"counts within the screen pass unchanged", e + "24S" + e + "5;80H" + e + "1920b",
       e + "24S" + e + "5;80H" + e + "1920b"},
      {"private and intermediate forms pass", e + "?99999S" + e + "99999 @" + e + "99999;1r",
       e + "?99999S" + e + "99999 @" + e + "99999;1r"},
  };
}

std::string filter_on_screen(std::string_view input, std::size_t step) {
  AnsiFilter filter;
  filter.set_screen(24, 80);
  std::string out;
  for (std::size_t at = 0; at < input.size(); at += step) out += feed(filter, input.substr(at, step));
  return out;
}

TEST(AnsiFilterTest, CutsRepeatCountsToTheScreen) {
  for (const ClampCase& c : clamp_cases()) {
    SCOPED_TRACE(c.name);
    for (std::size_t step : {c.input.size() + 1, std::size_t{1}, std::size_t{3}})
      EXPECT_EQ(filter_on_screen(c.input, step), c.expected) << "chunks of " << step;
  }
}

// The shadow terminal reads the raw bytes and the interface the filtered
// ones: with the counts cut, both must come to the same screen.
TEST(AnsiFilterTest, CutCountsLeaveTheShadowTerminalsScreenAsItWas) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + " \xe2\x80\x94 text\r\n";
  const std::string e = "\x1b[";
  const std::vector<std::string> hostile = {
      e + "2147483647S", e + "2147483647T", e + "5;20r" + e + "7H" + e + "99999S",
      e + "3H" + e + "99999L", e + "3H" + e + "99999M", e + "2;5H" + e + "99999@",
      e + "2;5H" + e + "99999P", e + "2;5H" + e + "99999X",
      e + "10;70Hx" + e + "2147483647b", e + "10;70H\xe4\xb8\x80" + e + "99999b",
      e + "?7l" + e + "10;70Hx" + e + "99999b", e + "99999;99999H!",
      e + "?6h" + e + "5;20r" + e + "99999;99999H!", e + "99999C!" + e + "99999D!",
      e + "99999I!" + e + "99999Z!", e + "99999E!" + e + "99999F!",
      "\x1b]133;A\x1b[2147483647S", e + "4\x1b[2147483647S", "\xc2\x9b" "99999S",
      // A removed sequence begun by a C1 control inside a CSI used to join
      // that CSI to the count after it (found by fuzzing).
      e + "7\xc2\x9b" "21t" "2147483647S", e + "7\xc2\x9b" "21t" "8f!", e + "7\xc2\xa9" "8f!",
      // So did a lone C1 lead before a removed sequence and a CSI byte.
      "\xc2\x1b" "c\x9b" "2147483647S", "\xc2\x1bZ\x9b" "74H!",
      // Bytes no decoder reads inside a CSI are dropped by the page's, and
      // the CSI goes on: its count is still cut.
      e + "21\xc2" "1f!", e + "21\xe2" "1f!", e + "21\x80" "1f!", e + "21\xff" "9999S",
      e + "2\xef\xbb\xbf" "1f!", e + "21\xe2\x80\x94" "1f!"};
  for (const std::string& tail : hostile) {
    SCOPED_TRACE(tail);
    const std::string raw = text + tail + "end";
    ShadowTerminal as_read(80, 24);
    as_read.feed(raw);
    ShadowTerminal as_shown(80, 24);
    as_shown.feed(filter_on_screen(raw, raw.size()));
    EXPECT_EQ(as_shown.catch_up(), as_read.catch_up());
  }
}

// An OSC ends where the interface's emulator ends it; a removed one is
// removed whole however long.
TEST(AnsiFilterTest, OutputResumesAfterAnOscThatNeverEnds) {
  const std::string esc = "\x1b";
  const std::vector<Case> cases = {
      {"title ended by CSI", esc + "]0;title" + esc + "[1mbold", esc + "[1mbold"},
      {"title ended by another OSC", esc + "]0;t" + esc + "]2;u\x07" + "x", "x"},
      {"folder report ended by CAN", esc + "]7;file:///x\x18" + "shown", "\x18shown"},
      {"title ended by the one-byte ST", esc + "]2;t\xc2\x9c" + "shown", "shown"},
      {"passed OSC ended by ESC", esc + "]133;A" + esc + "[m", esc + "]133;A\x07" + esc + "[m"},
      {"a title longer than a few KiB", esc + "]0;" + std::string(4200, 'A') + "\x07shown", "shown"},
      {"a title that never ends, then the next escape",
       esc + "]0;" + std::string(5000, 'x') + "hidden" + esc + "[1mbold", esc + "[1mbold"},
      {"a long clipboard OSC is still removed", esc + "]52;c;" + std::string(100000, 'A') + "\x07ok",
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t step : {c.input.size(), std::size_t{1}, std::size_t{1000}}) {
      AnsiFilter filter;
      std::string out;
      for (std::size_t at = 0; at < c.input.size(); at += step)
        out += feed(filter, std::string_view(c.input).substr(at, step));
      EXPECT_EQ(out, c.expected) << "chunks of " << step;
    }
  }
}

// However long a removed OSC, the shadow terminal, which reads the raw
// stream, must read it as the interface does behind the filter, or a
// catch-up would differ from what the interface shows.
TEST(AnsiFilterTest, ALongRemovedOscReadsAlikeOnBothSides) {
  const std::string esc = "\x1b";
  const std::vector<std::string> cases = {
      esc + "]0;" + std::string(5000, 'x') + "VISIBLE\r\nnext",
      esc + "]2;" + std::string(4000, 'y') + "\xe2\x80\x94 dash " + std::string(200, 'z') + "shown",
      esc + "]7;file://host/" + std::string(4100, 'p') + "after",
      esc + "]0x" + std::string(4100, 'q') + "after a number ended by a letter",
      esc + "];" + std::string(4100, 'r') + "after no number",
      esc + "]52;c;" + std::string((1 << 20) + 10, 'A') + "after the clipboard",
      esc + "]133;A" + std::string(5000, 's') + "\x07a passed OSC has no bound",
      esc + "]123456789;" + std::string(5000, 't') + "\x07nor has a long number",
      esc + "]0;" + std::string(4090, 'u') + "\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80 wide",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 12));
    const std::string raw = "before\r\n" + c + "\r\nend";
    ShadowTerminal as_read(80, 24);
    as_read.feed(raw);
    ShadowTerminal as_shown(80, 24);
    as_shown.feed(filter_on_screen(raw, raw.size()));
    EXPECT_EQ(as_shown.catch_up(), as_read.catch_up());
  }
}

}  // namespace
}  // namespace quorvane::pty
