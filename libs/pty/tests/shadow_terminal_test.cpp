#include "pty/shadow_terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {"many scrolls keep order", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9", {"6", "7", "8", "9"}},
      {"reverse index at the top scrolls down", "a\r\nb\x1b[H\x1bM" "z", {"z", "a", "b", ""}},
      {"scroll region", "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n", {"1", "3", "", "4"}},
      {"insert lines", "1\r\n2\r\n3\x1b[2;1H\x1b[L", {"1", "", "2", "3"}},
      {"delete lines", "1\r\n2\r\n3\x1b[1;1H\x1b[M", {"2", "3", "", ""}},
      {"insert characters", "abcd\x1b[1;2H\x1b[2@", {"a  bcd", "", "", ""}},
      {"delete characters", "abcdef\x1b[1;2H\x1b[2P", {"adef", "", "", ""}},
      {"erase display", "ab\r\ncd\x1b[2J", {"", "", "", ""}},
      {"erase to end of line", "abcdef\x1b[1;3H\x1b[K", {"ab", "", "", ""}},
      {"cursor addressing", "\x1b[3;5Hx", {"", "", "    x", ""}},
      {"wraps at the margin", "0123456789ab", {"0123456789", "ab", "", ""}},
      {"UTF-8 and wide characters", "\xC3\xA9\xE4\xB8\xADx", {"\xC3\xA9\xE4\xB8\xADx", "", "", ""}},
      {"alternate screen starts empty", "main\x1b[?1049hfull", {"    full", "", "", ""}},
      {"leaving the alternate screen restores", "main\x1b[?1049hfull\x1b[?1049l",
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

TEST(ShadowTerminalTest, QueriesAreNotAnswered) {
  // Device attribute and cursor queries are for the interface's terminal;
  // the shadow must swallow them without effect on the grid.
  ShadowTerminal t(10, 2);
  t.feed("\x1b[c\x1b[6n\x1b[>cok");
  EXPECT_EQ(t.row_text(0), "ok");
}

}  // namespace
}  // namespace quorvane::pty
