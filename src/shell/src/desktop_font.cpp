#include "shell/desktop_font.hpp"

#include <glib.h>

#include <array>
#include <cstdio>
#include <utility>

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

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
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
  if (families.empty()) return "";
  gchar* valid = g_utf8_make_valid(families.data(), static_cast<gssize>(families.size()));
  const std::string text(valid);
  g_free(valid);
  std::string value;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view name = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (name.empty()) continue;
    if (!value.empty()) value += ", ";
    const std::string lower = lower_ascii(name);
    std::string_view keyword;
    for (const auto& [alias, css] : kGeneric)
      if (lower == alias) keyword = css;
    value += keyword.empty() ? css_string(name) : std::string(keyword);
  }
  if (value.empty()) return "";
  return ":root{--desktop-font:" + value + "}";
}

}  // namespace quorvane::shell
