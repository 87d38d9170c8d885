#include "pty/shadow_terminal.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pty/ansi_filter.hpp"
#include "vterm_reference.hpp"

namespace quorvane::pty {
namespace {

std::vector<std::string> screen(const ShadowTerminal& t) {
  std::vector<std::string> rows;
  for (int r = 0; r < t.size().rows; ++r) rows.push_back(t.row_text(r));
  return rows;
}

using Rows = std::vector<std::string>;

// Byte scripts: push these bytes into a small terminal, expect this screen.
TEST(ShadowTerminalTest, ByteScriptsGiveTheExpectedScreen) {
  const struct {
    const char* name;
    std::string bytes;
    Rows rows;  // a 10 by 4 terminal
  } cases[] = {
      {"text and line ends", "ab\r\ncd", {"ab", "cd", "", ""}},
      {"scrolling drops the top row", "1\r\n2\r\n3\r\n4\r\n5", {"2", "3", "4", "5"}},
      {"many scrolls keep order",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9",
       {"6", "7", "8", "9"}},
      {"reverse index at the top scrolls down",
       "a\r\nb\x1b[H\x1bM"
       "z",
       {"z", "a", "b", ""}},
      {"scroll region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n", {"1", "3", "", "4"}},
      {"insert lines", "1\r\n2\r\n3\x1b[2;1H\x1b[L", {"1", "", "2", "3"}},
      {"delete lines", "1\r\n2\r\n3\x1b[1;1H\x1b[M", {"2", "3", "", ""}},
      {"insert characters", "abcd\x1b[1;2H\x1b[2@", {"a  bcd", "", "", ""}},
      {"delete characters", "abcdef\x1b[1;2H\x1b[2P", {"adef", "", "", ""}},
      {"erase display", "ab\r\ncd\x1b[2J", {"", "", "", ""}},
      {"erase to end of line", "abcdef\x1b[1;3H\x1b[K", {"ab", "", "", ""}},
      {"cursor addressing", "\x1b[3;5Hx", {"", "", "    x", ""}},
      // Wrote past the end of the colour's fields (found by fuzzing).
      {"a colour of an unknown mode with sub-parameters late", "\x1b[38;7;1;1;1:1mok", {"ok", "", "", ""}},
      {"wraps at the margin", "0123456789ab", {"0123456789", "ab", "", ""}},
      {"UTF-8 and wide characters", "\xC3\xA9\xE4\xB8\xADx", {"\xC3\xA9\xE4\xB8\xADx", "", "", ""}},
      {"overwriting half a wide character blanks the other half",
       "\xE4\xB8\xAD\xE6\x96\x87\x1b[1;2Hx\x1b[1;3Hy",
       {" xy", "", "", ""}},
      {"wide character at the margin wraps first",
       "012345678\xE4\xB8\xAD",
       {"012345678", "\xE4\xB8\xAD", "", ""}},
      {"combining mark joins the cell before", "e\xCC\x81x", {"e\xCC\x81x", "", "", ""}},
      {"DEC line drawing", "\x1b(0qx\x1b(Bq", {"\xE2\x94\x80\xE2\x94\x82q", "", "", ""}},
      {"tab stops every eight columns", "a\tb", {"a       b", "", "", ""}},
      {"insert mode shifts the line", "abc\x1b[1;1H\x1b[4hX\x1b[4l", {"Xabc", "", "", ""}},
      {"no autowrap overwrites the last column",
       "\x1b[?7l0123456789abc",
       {"012345678c", "", "", ""}},
      // Regression: a pending wrap restored while autowrap is off hung the
      // parser, which consumed nothing.
      {"restored pending wrap without autowrap",
       "0123456789\x1b"
       "7\x1b[?7l\x1b"
       "8ab",
       {"012345678b", "", "", ""}},
      // The output filter takes ESC c out of the interface's stream, so it
      // never resets there; inside a string its ESC still ends the string.
      {"a reset in text is not seen", "ab\x1b" "cc", {"abc", "", "", ""}},
      {"a reset inside a string ends it and is not seen", "a\x1bPq\x1b" "cx\x1b\\b", {"axb", "", "", ""}},
      // An ESC that voids another escape or a control sequence begins one
      // the filter reads too: that reset is taken out as well.
      {"a reset after an escape is not seen", "abc\x1b\x1b" "c", {"abc", "", "", ""}},
      {"a reset ending a control sequence is not seen", "abc\x1b[1\x1b" "c", {"abc", "", "", ""}},
      {"a byte-order mark takes no column", "\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b", {"ab", "", "", ""}},
      {"a byte-order mark splits no sequence", "\x1b[\xEF\xBB\xBF" "2Cx", {"  x", "", "", ""}},
      {"alignment fills the screen and homes the cursor",
       "ab\x1b#8x",
       {"xEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}},
      {"alignment in origin mode starts at the region's top",
       "\x1b[2;3r\x1b[?6h\x1b#8x",
       {"", "xEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE"}},
      {"alternate screen starts empty", "main\x1b[?1049hfull", {"    full", "", "", ""}},
      {"leaving the alternate screen restores",
       "main\x1b[?1049hfull\x1b[?1049l",
       {"main", "", "", ""}},
      {"title does not print", "\x1b]0;t\x07ok", {"ok", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowTerminal t(10, 4);
    t.feed(c.bytes);
    EXPECT_EQ(screen(t), c.rows);
  }
}

// What the page's emulator shows for streams that reach it through the
// output filter: strings, controls it ignores or reads oddly, per-screen
// state. A 10 by 4 terminal; the cursor as [row, column].
TEST(ShadowTerminalTest, ReadsHarshStreamsAsThePageShowsThem) {
  const struct {
    const char* name;
    std::string bytes;
    Rows rows;
    int row;
    int col;
  } cases[] = {
      {"a DCS head ends at text beyond ASCII, which goes", "a\x1bP\xc3\xa9" "b", {"ab", "", "", ""}, 0, 2},
      {"a DCS body holds text beyond ASCII", "a\x1bPq\xc3\xa9" "b\x1b\\c", {"ac", "", "", ""}, 0, 2},
      {"an APC ends at text beyond ASCII", "a\x1b_x\xe4\xb8\xad" "b", {"ab", "", "", ""}, 0, 2},
      {"a C1 PM ends at text beyond ASCII", "a\xc2\x9ex\xc3\xa9" "b", {"ab", "", "", ""}, 0, 2},
      {"invalid bytes in an SOS are dropped", "a\x1bXx\xff" "b\x1b\\c", {"ac", "", "", ""}, 0, 2},
      // The filter ends the string in place of an escape it removes.
      {"controls after an ESC the filter removes act", "a\x1bPq\x1b\nc\x1b\\b", {"a", " b", "", ""}, 1, 2},
      {"an identification request ends an SOS", "a\x1bXx\x1bZb", {"ab", "", "", ""}, 0, 2},
      {"a reset ends a C1 PM", "\xc2\x9e\x1b" "c\xc2\xad", {"\xc2\xad", "", "", ""}, 0, 1},
      {"a mark after a title removed from an SOS joins", "e\x1bXx\x1b]0;t\x07\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 1},
      {"controls after an ESC that ends a string act", "a\x1b_x\x1b\n\\b", {"a", " b", "", ""}, 1, 2},
      // The cursor tells a mark joined (one column) from one alone (two).
      {"a mark after CAN inside a CSI stands alone", "e\x1b[\x18\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 2},
      {"a mark after SUB inside an OSC stands alone", "e\x1b]8;\x1a\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 2},
      {"a mark after a C1 control stands alone", "e\xc2\x80\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 2},
      {"a mark after a removed title joins", "e\x1b]0;t\x07\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 1},
      {"a mark after a removed title report joins", "e\x1b[21t\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 1},
      {"a mark after a passed OSC stands alone", "e\x1b]8;;\x07\xcc\x81", {"e\xcc\x81", "", "", ""}, 0, 2},
      {"VPR goes past the bottom margin", "\x1b[1;2r\x1b[9e", {"", "", "", ""}, 3, 0},
      {"CUD stops at it", "\x1b[1;2r\x1b[9B", {"", "", "", ""}, 1, 0},
      {"relative moves in origin mode add the top margin", "\x1b[2;4r\x1b[?6h\x1b[2;1H\x1b[A", {"", "", "", ""}, 2, 0},
      {"a mode with an intermediate is no mode", "a\x1b[?1049$hb", {"ab", "", "", ""}, 0, 2},
      {"an escape with two intermediates is none", "\x1b((0q", {"q", "", "", ""}, 0, 1},
      {"an unknown set leaves the one designated", "\x1b(0\x1b(Xq", {"\xe2\x94\x80", "", "", ""}, 0, 1},
      {"a national set replaces some ASCII; Dutch ij prints its i", "\x1b(K[]~\x1b(4[#\x1b(Ba",
       {"\xc3\x84\xc3\x9c\xc3\x9fi\xc2\xa3" "a", "", "", ""}, 0, 6},
      {"G2 invoked by LS2", "\x1b*0\x1bnq\x0fq", {"\xe2\x94\x80q", "", "", ""}, 0, 2},
      {"DECRC brings back the set in use, not G0", "\x1b" "7\x1b(0\x1b" "8q", {"q", "", "", ""}, 0, 1},
      {"the alternate screen keeps its saved cursor",
       "\x1b[?1049h\x1b[3;3H\x1b" "7\x1b[?1049l\x1b[?1049h\x1b" "8x", {"", "", "  x", ""}, 2, 3},
      {"selective erase keeps protected cells", "\x1b[1\"qab\x1b[0\"qcd\x1b[?2K", {"ab", "", "", ""}, 0, 4},
      {"DECIC inserts a column in the region", "abc\r\nxyz\x1b[1;2H\x1b['}", {"a bc", "x yz", "", ""}, 0, 1},
      {"DECDC deletes one", "abc\r\nxyz\x1b[1;2H\x1b['~", {"ac", "xz", "", ""}, 0, 1},
      {"SL scrolls the region left", "abc\r\nxyz\x1b[ @", {"bc", "yz", "", ""}, 1, 3},
      {"counts past 65535 are read whole", "\x1b[65537Cx", {"         x", "", "", ""}, 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowTerminal t(10, 4);
    t.feed(c.bytes);
    EXPECT_EQ(screen(t), c.rows);
    EXPECT_EQ(t.cursor().row, c.row);
    EXPECT_EQ(t.cursor().col, c.col);
  }
}

// Each screen has its own margins: the alternate one starts without, and
// leaving it brings back the main screen's. DECRC leaves origin mode.
TEST(ShadowTerminalTest, MarginsAndOriginModeBelongToTheirScreens) {
  ShadowTerminal t(10, 6);
  t.feed("\x1b[2;4r\x1b[?1049h");
  EXPECT_EQ(t.modes().scroll_top, 0);
  EXPECT_EQ(t.modes().scroll_bottom, 5);
  t.feed("\x1b[3;5r\x1b[?1049l");
  EXPECT_EQ(t.modes().scroll_top, 1);
  EXPECT_EQ(t.modes().scroll_bottom, 3);
  t.feed("\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8");
  EXPECT_FALSE(t.modes().origin);
}

TEST(ShadowTerminalTest, SequencesSplitAcrossFeedsAreCompleted) {
  const std::string bytes = "a\x1b[3;5Hb\xE4\xB8\xAD\x1b]2;title\x1b\\c";
  ShadowTerminal whole(10, 4);
  whole.feed(bytes);
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    ShadowTerminal split(10, 4);
    split.feed(std::string_view(bytes).substr(0, at));
    split.feed(std::string_view(bytes).substr(at));
    EXPECT_EQ(screen(split), screen(whole));
    EXPECT_TRUE(split.title_seen());
  }
}

TEST(ShadowTerminalTest, TitleFlagRisesOnlyForWindowTitles) {
  const struct {
    const char* bytes;
    bool seen;
  } cases[] = {
      {"\x1b]0;shell\x07", true},
      {"\x1b]2;shell\x1b\\", true},
      {"\x1b]0;\x07", true},
      {"\x1b]1;icon only\x07", false},
      {"\x1b]7;file:///tmp\x07", false},
      {"\x1b]133;A\x07plain", false},
      {"\x1b]0;unfinished", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ShadowTerminal t(80, 24);
    t.feed(c.bytes);
    EXPECT_EQ(t.title_seen(), c.seen);
    t.feed("more output\r\n");
    EXPECT_EQ(t.title_seen(), c.seen);  // never cleared
  }
}

TEST(ShadowTerminalTest, ResizeClampsAndKeepsTheCursorRowOnScreen) {
  ShadowTerminal zero(0, 0);
  EXPECT_EQ(zero.size(), (PtySize{1, 1}));
  zero.feed("survives tiny grids\r\n\x1b[5;5H\x1b[2@x");

  ShadowTerminal t(10, 4);
  t.feed("1\r\n2\r\n3\r\n4");
  t.resize(6, 2);
  EXPECT_EQ(t.size(), (PtySize{6, 2}));
  EXPECT_EQ(screen(t), (Rows{"3", "4"}));
  EXPECT_EQ(t.cursor().row, 1);
  t.feed("x");
  EXPECT_EQ(t.row_text(1), "4x");

  t.resize(0, 0);
  EXPECT_EQ(t.size(), (PtySize{1, 1}));
  t.resize(12, 5);
  t.feed("\x1b[5;12Hz");
  EXPECT_EQ(t.row_text(4), std::string(11, ' ') + "z");
}

// A resize rewraps the main screen as the interface's emulator does: a 10
// by 4 terminal is given the bytes, resized, then given `after`; the rows
// kept above the screen come first in `rows`.
TEST(ShadowTerminalTest, ResizeRewrapsLinesAsTheInterfaceDoes) {
  const struct {
    const char* name;
    std::string bytes;
    PtySize size;
    std::string after;
    Rows rows;
    int cursor_row;
    int cursor_col;
  } cases[] = {
      {"narrowing rewraps a line that wrapped", "0123456789abcde\r\n$ ", {6, 4}, "",
       {"012345", "6789ab", "cde", "$"}, 3, 2},
      {"widening joins it again", "0123456789abcde\r\n$ ", {20, 4}, "",
       {"0123456789abcde", "$", "", ""}, 1, 2},
      {"narrowing wraps a line that fitted", "0123456789\r\n$ ", {4, 4}, "",
       {"0123", "4567", "89", "$"}, 3, 2},
      {"the line under the cursor is only cut", "0123456789abc", {6, 4}, "",
       {"012345", "abc", "", ""}, 1, 3},
      {"a wide character at the new margin goes to the next row",
       "abcd\xE4\xB8\xAD\xE6\x96\x87"
       "ef\r\n$ ",
       {5, 4}, "", {"abcd", "\xE4\xB8\xAD\xE6\x96\x87" "e", "f", "$"}, 3, 2},
      {"the column a wide character skipped at the margin is no gap",
       "012345678\xE4\xB8\xAD"
       "ab\r\n$ ",
       {12, 4}, "", {"012345678\xE4\xB8\xAD" "a", "b", "$", ""}, 2, 2},
      {"narrowing pushes rows above the screen", "1\r\n2\r\n0123456789abcdefghij\r\n$ ", {5, 4}, "",
       {"1", "2", "01234", "56789", "abcde", "fghij", "$"}, 3, 2},
      {"more rows come from above the screen with the cursor at the bottom",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6", {10, 6}, "", {"1", "2", "3", "4", "5", "6"}, 5, 1},
      {"fewer rows go from below the cursor first", "1\r\n2\x1b[H", {10, 2}, "", {"1", "2"}, 0, 0},
      {"a coloured erase past the text is not carried", "\x1b[41mab\x1b[K\x1b[m0123456789\r\n$ ",
       {6, 4}, "", {"ab0123", "456789", "$", ""}, 2, 2},
      {"the alternate screen is cut, not rewrapped", "\x1b[?1049h0123456789abc\r\nx", {6, 4}, "",
       {"012345", "abc", "x", ""}, 2, 1},
      {"the main screen under the alternate one is rewrapped",
       "0123456789abcde\r\n\x1b[?1049halt", {6, 4}, "\x1b[?1049l",
       {"012345", "6789ab", "cde", ""}, 3, 0},
      {"a saved cursor stays with its text", "0123456789abcde\r\nxy\x1b" "7\r\n$ ", {6, 4},
       "\x1b" "8!", {"012345", "6789ab", "cde", "xy!", "$"}, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowTerminal t(10, 4);
    t.feed(c.bytes);
    t.resize(c.size.cols, c.size.rows);
    t.feed(c.after);
    Rows rows;
    for (int r = -static_cast<int>(t.scrollback_rows()); r < t.size().rows; ++r)
      rows.push_back(t.row_text(r));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(t.cursor().row, c.cursor_row);
    EXPECT_EQ(t.cursor().col, c.cursor_col);
  }
}

// Erasing above from the last column unwraps the next screen row, never a
// kept row: the page once cleared the mark through a buffer row, so with
// rows scrolled off it unwrapped a line in the scrollback instead. Buffer
// rows 2 (kept) and 6 (screen row 2) continue the rows above.
TEST(ShadowTerminalTest, EraseAboveFromTheLastColumnUnwrapsTheNextScreenRow) {
  const std::string before = "L0\r\nL1aaaaaaaaX\r\nL3\r\nL4\r\nL5bbbbbbbbY\r\nL7";
  const struct {
    const char* name;
    std::string erase;
    Rows rows;
    std::vector<bool> wrapped;
  } cases[] = {
      {"from the last column", "\x1b[2;999H\x1b[1J", {"L0", "L1aaaaaaaa", "X", "L3", "", "", "Y", "L7"},
       {false, false, true, false, false, false, false, false}},
      {"short of it", "\x1b[2;9H\x1b[1J", {"L0", "L1aaaaaaaa", "X", "L3", "", "         b", "Y", "L7"},
       {false, false, true, false, false, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowTerminal t(10, 4);
    t.keep_scrollback(100);
    t.feed(before);
    t.feed(c.erase);
    Rows rows;
    std::vector<bool> wrapped;
    for (int r = -static_cast<int>(t.scrollback_rows()); r < t.size().rows; ++r) {
      rows.push_back(t.row_text(r));
      wrapped.push_back(t.wrapped(r));
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(wrapped, c.wrapped);
  }
}

// Rows kept above the main screen are bounded by the scrollback asked for,
// oldest going first, and cleared with the scrollback.
TEST(ShadowTerminalTest, KeptRowsFollowTheScrollbackLength) {
  ShadowTerminal t(10, 2);
  t.keep_scrollback(3);
  for (int i = 0; i < 10; ++i) t.feed(std::to_string(i) + "\r\n");
  EXPECT_EQ(t.scrollback_rows(), 3u);
  EXPECT_EQ(t.row_text(-3), "6");
  EXPECT_EQ(t.row_text(-4), "");
  t.keep_scrollback(1);
  EXPECT_EQ(t.row_text(-1), "8");
  EXPECT_EQ(t.scrollback_rows(), 1u);
  t.feed("\x1b[?1049h");
  EXPECT_EQ(t.scrollback_rows(), 0u);
  EXPECT_EQ(t.row_text(-1), "");
  t.feed("\x1b[?1049l\x1b[3J");
  EXPECT_EQ(t.scrollback_rows(), 0u);
}

// Rows scrolled off the main screen are held only when asked, at most the
// limit, newest kept; the alternate screen scrolls none into them.
TEST(ShadowTerminalTest, HeldRowsAreBoundedAndKeepTheNewest) {
  ShadowTerminal t(10, 4);
  t.feed("a\r\nb\r\nc\r\nd\r\ne");
  EXPECT_EQ(t.held_rows(), 0u);
  t.hold_scrolled_rows(3);
  for (int i = 0; i < 10; ++i) t.feed("\r\n" + std::to_string(i));
  EXPECT_EQ(t.held_rows(), 3u);
  const std::string caught = t.catch_up();
  EXPECT_NE(caught.find("3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9"), std::string::npos);
  EXPECT_EQ(caught.find("2\r\n3"), std::string::npos);
  t.feed("\x1b[?1049h");
  for (int i = 0; i < 10; ++i) t.feed("\r\nalt");
  t.feed("\x1b[?1049l");
  EXPECT_EQ(t.held_rows(), 3u);
  t.feed("\x1b[3J");  // clearing the scrollback clears them
  EXPECT_EQ(t.held_rows(), 0u);
  t.hold_scrolled_rows(0);
  t.feed("\r\nx\r\ny\r\nz\r\nw");
  EXPECT_EQ(t.held_rows(), 0u);
}

// The scrollback belongs to the main screen: a full-screen program that
// clears on the alternate screen leaves the rows held, and the catch-up
// leaves the interface's scrollback alone.
TEST(ShadowTerminalTest, ClearingTheScrollbackOnTheAlternateScreenKeepsIt) {
  ShadowTerminal t(10, 4);
  for (int i = 0; i < 8; ++i) t.feed(std::to_string(i) + "\r\n");
  t.hold_scrolled_rows(100);
  for (int i = 8; i < 21; ++i) t.feed(std::to_string(i) + "\r\n");
  ASSERT_EQ(t.held_rows(), 13u);
  t.feed("\x1b[?1049h\x1b[H\x1b[2J\x1b[3Jfull\x1b[?1049l");
  EXPECT_EQ(t.held_rows(), 13u);
  EXPECT_EQ(t.catch_up().find("\x1b[3J"), std::string::npos);
  t.feed("\x1b[3J");
  EXPECT_EQ(t.held_rows(), 0u);
  EXPECT_NE(t.catch_up().find("\x1b[3J"), std::string::npos);
}

// The interface's top row continues the last row of its scrollback, a line
// whose start scrolled off before the holding began: the catch-up keeps
// that mark while the line is still there, and drops it once it is gone.
TEST(ShadowTerminalTest, ACatchUpKeepsAContinuationWhoseStartScrolledAway) {
  const std::string before = "1\r\n2\r\n" + std::string(45, 'x');  // 10 by 4: the first x row scrolls off
  const struct {
    const char* name;
    std::string after;
    bool wrapped;
  } cases[] = {
      {"written below", "\x1b[4;1Hend", true},
      {"top row erased", "\x1b[1;1H\x1b[2K", false},
      {"top row rewritten as its own line", "\x1b[1;1H\x1b[2Kown", false},
      {"everything cleared", "\x1b[2J", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowTerminal shell(10, 4);
    ShadowTerminal page(10, 4);
    shell.feed(before);
    page.feed(before);
    ASSERT_TRUE(page.wrapped(0));
    shell.hold_scrolled_rows(100);
    shell.feed(c.after);
    ASSERT_EQ(shell.wrapped(0), c.wrapped);
    page.feed(shell.catch_up());
    EXPECT_EQ(page.wrapped(0), c.wrapped);
    EXPECT_EQ(screen(page), screen(shell));
  }
}

TEST(ShadowTerminalTest, AtRestOnlyBetweenSequencesAndCharacters) {
  const struct {
    const char* bytes;
    bool rest;
  } cases[] = {
      {"plain", true},
      {"\x1b[3", false},
      {"\x1b[31m", true},
      {"\xe4\xb8", false},
      {"\xe4\xb8\xad", true},
      {"\x1b]8;;http://x", false},
      {"\x1b]8;;http://x\x1b\\", true},
      {"\x1bP1$r", false},
      {"\x1b", false},
  };
  for (const auto& c : cases) {
    ShadowTerminal t(20, 2);
    t.feed(c.bytes);
    EXPECT_EQ(t.at_rest(), c.rest) << c.bytes;
  }
}

// Every cell refers to an interned pen; a stream of ever new colours must
// neither grow memory without bound nor give text a stale colour.
TEST(ShadowTerminalTest, ManyDistinctColoursStayBoundedAndExact) {
  ShadowTerminal t(20, 5);
  for (int i = 0; i < 100000; ++i) {
    t.feed("\x1b[38;2;" + std::to_string(i >> 16) + ";" + std::to_string((i >> 8) & 255) + ";" +
           std::to_string(i & 255) + "mx\r\n");
  }
  t.feed("\x1b[38;2;1;2;3;48;5;200;1;4:3my");
  const auto cell = t.cell(4, 0);
  EXPECT_EQ(cell.text, "y");
  EXPECT_EQ(cell.fg, (3u << 24) | 0x010203u);
  EXPECT_EQ(cell.bg, (2u << 24) | 200u);
  EXPECT_EQ(cell.flags, 1);
  EXPECT_EQ(cell.underline, 3);
  const auto above = t.cell(3, 0);
  EXPECT_EQ(above.fg, (3u << 24) | 99999u);
  EXPECT_LT(t.memory_bytes(), 8u << 20);
}

// Pieces of harsh output glued at random: sequences of every shape, counts
// past the screen, text and wide characters at the margin, and bytes no
// decoder reads.
std::string harsh_stream(unsigned seed, std::size_t bytes) {
  std::string many_params = "\x1b[1";
  for (int i = 2; i <= 40; ++i) many_params += ";" + std::to_string(i);
  const std::vector<std::string> pieces = {
      // Colours and other controls with parameters.
      "\x1b[38;5;196m", "\x1b[48;2;1;2;3;1;4m", "\x1b[38:2::10:20:30m", "\x1b[4:3m", "\x1b[0m",
      "\x1b[m", many_params + "m", "\x1b[99999999999999m", "\x1b[1?2m", "\x1b[?25l", "\x1b[>1c",
      "\x1b[1 q", "\x1b[!p", "\x1b[1$p", "\x1b[3;5H", "\x1b[99999;99999H", "\x1b[99999S",
      "\x1b[2147483647b", "\x1b[3\n5H", "\x1b[2\x18J", "\x1b[21t", "\x1b[22;21t", "\x1b[8;24;80t",
      "\x1b[K", "\x1b[1K", "\x1b[2J", "\x1b[J", "\x1b[3J", "\x1b[2;5r", "\x1b[r", "\x1b[4h",
      "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b[?1049h", "\x1b[?1049l", "\x1b[5b", "\x1b[1;18H",
      "\x1b[20G",
      // Escapes, strings and C1 controls, some left open.
      "\x1b(0", "\x1b(B", "\0337", "\0338", "\x1bM", "\x1b\x1b[5C", "\033c", "\x1bZ",
      "\x1b]0;title\x07", "\x1b]8;;http://x\x1b\\", "\x1b]7;file://h/tmp\x07", "\x1b]2;cut",
      "\x1bPq#0\x1b\\", "\x1b_apc\x1b\\", "\x1bPq", "\x1bX", "\302\2335C", "\302\2350;t\302\234",
      "\302\205", "\x1b[\302\2333m", "\x1b[3\xe2\x80\x94m", "\x1b[2\357\273\2771t",
      // Text, wide characters, marks and broken characters.
      "plain text ", "a longer run of plain text that wraps past the margin of a narrow screen ",
      "~ and DEL\x7f and 16 more bytes ", "\r\n", "\n", "\r", "\t", "\b", "caf\xc3\xa9 ",
      "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x99\x82", "e\xcc\x81", "\xe2\x80\x8d", "\xef\xbb\xbf",
      "\x80", "\xe4\xb8", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xc2",
      "\xf0\x9f\x99"};
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < bytes)
    out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  return out;
}

// The terminal and the filter read whole sequences and characters in one
// go where a chunk holds them, else byte by byte: both must give the same.
TEST(OutputReadersTest, ReadWholeChunksAsByteByByte) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::string stream = harsh_stream(seed, 12000);
    ShadowTerminal whole(20, 6);
    ShadowTerminal bytes(20, 6);
    for (ShadowTerminal* t : {&whole, &bytes}) {
      t->keep_scrollback(50);
      t->hold_scrolled_rows(20);
    }
    AnsiFilter whole_filter;
    AnsiFilter bytes_filter;
    for (AnsiFilter* f : {&whole_filter, &bytes_filter}) f->set_screen(6, 20);
    std::vector<std::uint8_t> whole_out;
    std::vector<std::uint8_t> bytes_out;
    constexpr std::size_t kPart = 1500;
    for (std::size_t at = 0; at < stream.size(); at += kPart) {
      const std::string_view part = std::string_view(stream).substr(at, kPart);
      const auto* data = reinterpret_cast<const std::uint8_t*>(part.data());
      whole.feed(part);
      whole_filter.feed_into({data, part.size()}, whole_out);
      for (std::size_t i = 0; i < part.size(); ++i) {
        bytes.feed(part.substr(i, 1));
        bytes_filter.feed_into({data + i, 1}, bytes_out);
      }
      ASSERT_EQ(whole.at_rest(), bytes.at_rest()) << "at " << at;
      ASSERT_EQ(whole.catch_up(), bytes.catch_up()) << "at " << at;
      ASSERT_EQ(whole.cursor().col, bytes.cursor().col) << "at " << at;
      ASSERT_EQ(whole_out, bytes_out) << "at " << at;
    }
  }
}

TEST(ShadowTerminalTest, QueriesAreNotAnswered) {
  // Device attribute and cursor queries are for the interface's terminal;
  // the shadow must swallow them without effect on the grid.
  ShadowTerminal t(10, 2);
  t.feed("\x1b[c\x1b[6n\x1b[>cok");
  EXPECT_EQ(t.row_text(0), "ok");
}

}  // namespace
}  // namespace quorvane::pty

namespace quorvane::pty {
namespace {

// Output shaped like what shells and common programs print: prompts, long
// listings that scroll and wrap, colours, cursor addressing, line editing,
// scroll regions, the alternate screen, UTF-8 and titles.
std::string realistic_stream(unsigned seed, std::size_t bytes, int rows) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::string out;
  // libvterm keeps one saved cursor for both screens, xterm one per screen
  // (as the core does): the streams never save it on the alternate screen.
  bool alternate = false;
  while (out.size() < bytes) {
    switch (pick(16)) {
      case 0:
        out += "\x1b]0;user@host: ~/src\x07\x1b[01;32muser@host\x1b[00m:\x1b[01;34m~/src\x1b[00m$ ";
        break;
      case 1:
        out += "\x1b[" + std::to_string(1 + pick(50)) + ";" + std::to_string(1 + pick(130)) + "H";
        break;
      case 2:
        out += "\x1b[K";
        break;
      case 3:
        out += "\x1b[" + std::to_string(pick(3)) + "J";
        break;
      case 4:
        out += "\b\b\x1b[" + std::to_string(1 + pick(4)) + "P";
        break;
      case 5:
        out += "\x1b[" + std::to_string(1 + pick(4)) + "@xy";
        break;
      case 6: {
        // A valid region: libvterm and xterm disagree on refused ones.
        const int region_top = 1 + pick(rows - 1);
        const int region_bottom = region_top + 1 + pick(rows - region_top);
        out += "\x1b[" + std::to_string(region_top) + ";" + std::to_string(region_bottom) +
               "r\x1b[" + std::to_string(1 + pick(3)) + (pick(2) ? "L" : "M") + "\x1b[r";
      } break;
      case 7:
        out += alternate ? "\x1b[?1049l" : "\x1b[?1049h\x1b[H\x1b[2Jfull screen";
        alternate = !alternate;
        break;
      case 8:
        // Narrow characters only: where a wide character is half overwritten
        // the two grids' rules differ; the byte scripts cover that case.
        out += "caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x82 na\xC3\xAFve ";
        break;
      case 9:
        out += "\tcol\ttab\r\n";
        break;
      case 10:
        // After a CR: libvterm forgets a pending wrap on save, xterm keeps it.
        if (!alternate)
          out +=
              "\r\x1b"
              "7\x1b[5;5Hsaved\x1b"
              "8";
        break;
      case 11:
        out +=
            "\x1bM\x1b"
            "D\x1b"
            "E";
        break;
      case 12:
        out += std::string(static_cast<std::size_t>(50 + pick(200)),
                           static_cast<char>('a' + pick(26)));
        break;
      default: {
        out += "-rw-r--r-- 1 user user " + std::to_string(pick(100000)) + " file-" +
               std::to_string(pick(1000)) + ".txt\r\n";
        break;
      }
    }
  }
  return out;
}

TEST(ShadowTerminalReferenceTest, MatchesLibvtermOnRealisticOutput) {
  const struct {
    std::uint16_t cols;
    std::uint16_t rows;
  } sizes[] = {{120, 40}, {80, 24}, {10, 4}};
  for (const auto& size : sizes) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << size.cols << "x" << size.rows << " seed " << seed);
      const std::string stream = realistic_stream(seed, 20000, size.rows);
      ShadowTerminal ours(size.cols, size.rows);
      VtermReference reference(size.cols, size.rows);
      // Read sizes as a pseudo-terminal hands them out.
      for (std::size_t at = 0; at < stream.size(); at += 1000 + seed * 37) {
        const std::string_view chunk = std::string_view(stream).substr(at, 1000 + seed * 37);
        ours.feed(chunk);
        reference.feed(chunk);
      }
      for (int r = 0; r < size.rows; ++r) {
        ASSERT_EQ(ours.row_text(r), reference.row_text(r)) << "row " << r;
      }
      EXPECT_EQ(ours.cursor().row, reference.cursor().row);
      EXPECT_EQ(ours.cursor().col, reference.cursor().col);
      EXPECT_EQ(ours.alternate_screen(), reference.alternate_screen());
      EXPECT_EQ(ours.title_seen(), reference.title_seen());
    }
  }
}

}  // namespace
}  // namespace quorvane::pty
