#pragma once
// The desktop's interface font for the page. WebKitGTK resolves the CSS
// family `system-ui` by trying each family fontconfig lists for it, again
// for every size and weight the page draws, which made the first screen's
// layout tens of milliseconds slower; the page gets the desktop's own
// family by name instead (the family every GTK program on the desktop uses).

#include <string>
#include <string_view>

namespace quorvane::shell {

// A user style sheet setting `--desktop-font` to the families of a Pango
// family list ("Cantarell", "Noto Sans, Symbola"): fontconfig's generic
// names become the CSS keywords, every other name a CSS string. "" when the
// list names no family.
std::string desktop_font_style(std::string_view families);

}  // namespace quorvane::shell
