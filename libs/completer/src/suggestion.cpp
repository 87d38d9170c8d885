/*
 * Appends suggestions to the caller's string as one compact JSON array with a fixed key order.
 * Free text goes through json::append_string, while numbers and enum names are written directly.
 */
#include "completer/suggestion.hpp"

#include <charconv>

namespace quorvane::completer {
namespace {

template <class Int>
void append_int(std::string& out, Int value) {
  // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
  // room and ec goes unchecked.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

template <class E>
std::string_view name_of(E value) {
  for (const auto& [v, name] : json::Names<E>::names)
    if (v == value) return name;
  // A value missing from the table is written as an empty JSON string.
  return {};
}

}  // namespace

void append_json(std::string& out, std::span<const Suggestion> rows) {
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Suggestion& s = rows[i];
    if (i) out.push_back(',');
    out.append(R"({"display":)");
    json::append_string(out, s.display);
    out.append(R"(,"value":)");
    json::append_string(out, s.value);
    out.append(R"(,"insert_start":)");
    append_int(out, s.insert_start.value);
    out.append(R"(,"insert_end":)");
    append_int(out, s.insert_end.value);
    // Enum names are not escaped, so the table must hold none with quotes, backslashes or control
    // characters.
    out.append(R"(,"kind":")").append(name_of(s.kind));
    out.append(R"(","description":)");
    if (s.description)
      json::append_string(out, *s.description);
    else
      out.append("null");
    out.append(R"(,"tier":")").append(name_of(s.tier));
    out.append(R"(","score":)");
    append_int(out, s.score);
    out.append(R"(,"source":)");
    json::append_string(out, s.source.text);
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace quorvane::completer
