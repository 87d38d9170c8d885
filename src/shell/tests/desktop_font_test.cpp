/*
 * Each case pairs a comma-separated list of font families with the exact style text
 * desktop_font_style must return, so a changed quote, space or brace fails it. The first test
 * covers splitting, trimming and generic names, which become unquoted lowercase keywords; the
 * second covers characters that could end a CSS string early.
 */
#include "shell/desktop_font.hpp"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

TEST(DesktopFont, NamesBecomeStringsAndGenericsKeywords) {
  const struct {
    std::string_view families;
    std::string_view style;
  } cases[] = {
      {"Cantarell", R"(:root{--desktop-font:"Cantarell"})"},
      {"Noto Sans, Symbola", R"(:root{--desktop-font:"Noto Sans", "Symbola"})"},
      // The default GTK font without a desktop's settings.
      {"Sans", ":root{--desktop-font:sans-serif}"},
      {"Sans Serif,MONOSPACE, system-ui", ":root{--desktop-font:sans-serif, monospace, system-ui}"},
      {"", ""},
      {" , ,", ""},
      // Names that look like other things stay names.
      {"-apple-system", R"(:root{--desktop-font:"-apple-system"})"},
      {"*", R"(:root{--desktop-font:"*"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_font_style(c.families), c.style) << c.families;
}

// The newline becomes \a followed by a space because CSS reads further hexadecimal digits into an
// escape: without that space, the b of "break" would join it as \ab.
TEST(DesktopFont, NoNameLeavesItsString) {
  const struct {
    std::string_view families;
    std::string_view style;
  } cases[] = {
      {R"(Evil"}body{display:none}:root{x:")",
       R"(:root{--desktop-font:"Evil\"}body{display:none}:root{x:\""})"},
      {R"(Back\slash)", R"(:root{--desktop-font:"Back\\slash"})"},
      {"Line\nbreak", ":root{--desktop-font:\"Line\\a break\"}"},
      // Invalid UTF-8 is replaced, not passed on.
      {"Bad\xff\xfe", ":root{--desktop-font:\"Bad\xef\xbf\xbd\xef\xbf\xbd\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_font_style(c.families), c.style) << c.families;
}

}  // namespace
}  // namespace quorvane::shell
