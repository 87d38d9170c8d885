#include "shell/desktop_font.hpp"

#include <glib.h>

#include <array>
#include <cstdio>
#include <utility>

#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::shell {
namespace {

// fontconfig's generic aliases as Pango spells them, and their CSS keywords.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kGeneric{{
    {"sans", "sans-serif"},
    {"sans serif", "sans-serif"},
    {"sans-serif", "sans-serif"},
    {"serif", "serif"},
    {"monospace", "monospace"},
    {"mono", "monospace"},
    {"system-ui", "system-ui"},
}};

// The CSS keyword of a generic name, "" for any other name.
std::string_view generic_keyword(std::string_view name) {
  for (const auto& [alias, css] : kGeneric) {
    if (alias.size() == name.size() &&
        g_ascii_strncasecmp(alias.data(), name.data(), name.size()) == 0)
      return css;
  }
  return {};
}

// A CSS string of `name`: quotes and backslashes escaped, control
// characters as hex escapes, so no name can end the string or the rule.
std::string css_string(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\%x ", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string desktop_font_style(std::string_view families) {
  const std::string text = runtime::lossy_utf8(families);
  std::string value;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view name = runtime::trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (name.empty()) continue;
    if (!value.empty()) value += ", ";
    const std::string_view keyword = generic_keyword(name);
    value += keyword.empty() ? css_string(name) : std::string(keyword);
  }
  if (value.empty()) return "";
  return ":root{--desktop-font:" + value + "}";
}

}  // namespace quorvane::shell
