/*
 * Turns shells, times and search scopes into text or JSON and back. Both shell directions walk one
 * name table, so a name written by one is read back by the other, and a shell that is not
 * recognised becomes kOther instead of an error. The JSON decoders do report bad input, as an
 * error result.
 */
#include "command_history/records.hpp"

#include <unicode/unistr.h>

namespace quorvane::command_history {

// The tests overlap, so their order decides: "pwsh" also holds "sh", and testing "sh" first would
// make it kBash.
Shell shell_from_path(std::string_view path) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())))
      .toLower()
      .toUTF8String(lower);
  const std::string_view s = lower;
  auto has = [&](std::string_view w) { return s.find(w) != std::string_view::npos; };
  if (has("pwsh") || has("powershell")) return Shell::kPwsh;
  // Matched whole or as an ending, so a directory such as "cmdtools" does not count.
  if (s == "cmd" || s.ends_with("cmd.exe")) return Shell::kCmd;
  if (has("wsl")) return Shell::kWsl;
  if (has("bash")) return Shell::kBash;
  // Catches the remaining names that hold "sh": "zsh" gives kBash.
  if (has("sh")) return Shell::kBash;
  return Shell::kOther;
}

// The result is stored in the shell column, which shell_family_clause compares with literal names,
// so renaming a table entry must be matched there.
std::string_view shell_text(Shell shell) {
  for (const auto& [value, name] : json::Names<Shell>::names)
    if (value == shell) return name;
  return "other";
}

Shell shell_from_text(std::string_view text) {
  for (const auto& [value, name] : json::Names<Shell>::names)
    if (name == text) return value;
  return Shell::kOther;
}

}  // namespace quorvane::command_history

namespace quorvane::json {

using command_history::SearchScope;

Result<runtime::UtcTime> Codec<runtime::UtcTime>::decode(const Value& v) {
  if (!v.is_string()) return tl::unexpected(invalid_type(v, "an RFC 3339 date and time"));
  auto t = runtime::parse_rfc3339(v.get_ref<const std::string&>());
  if (!t) return fail("invalid value: " + describe(v) + ", expected an RFC 3339 date and time");
  return *t;
}

Result<SearchScope> Codec<SearchScope>::decode(const Value& v) {
  // Used only for the error text; a new kind also needs its own branch below.
  static const std::vector<std::string_view> kKinds{"workspace", "directory", "global"};
  auto field = [&](std::string_view key, std::size_t index) -> Result<std::string> {
    if (v.is_array()) {
      // Slot 0 holds the kind, so ["directory", "/tmp"] reads cwd from slot 1, while ["directory"]
      // fails with length 1.
      if (index >= v.size())
        return fail("invalid length " + std::to_string(v.size()) + ", expected struct variant");
      return json::decode<std::string>(v[index]);
    }
    return field_or_missing<std::string>(v, key);
  };
  if (!v.is_object() && !v.is_array())
    return tl::unexpected(invalid_type(v, "internally tagged enum SearchScope"));
  Result<std::string> kind =
      v.is_array()
          ? (v.empty() ? fail("invalid length 0, expected internally tagged enum SearchScope")
                       : json::decode<std::string>(v[0]))
          : field_or_missing<std::string>(v, "kind");
  if (!kind) return tl::unexpected(kind.error());
  if (*kind == "workspace") {
    auto id = field("workspace_id", 1);
    if (!id) return tl::unexpected(id.error());
    return SearchScope{SearchScope::Workspace{std::move(*id)}};
  }
  if (*kind == "directory") {
    auto cwd = field("cwd", 1);
    if (!cwd) return tl::unexpected(cwd.error());
    return SearchScope{SearchScope::Directory{std::move(*cwd)}};
  }
  if (*kind == "global") return SearchScope{SearchScope::Global{}};
  return tl::unexpected(unknown_variant(*kind, kKinds));
}

Value Codec<SearchScope>::encode(const SearchScope& s) {
  Value out = Value::object();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, SearchScope::Workspace>) {
          out["kind"] = "workspace";
          out["workspace_id"] = v.workspace_id;
        } else if constexpr (std::is_same_v<V, SearchScope::Directory>) {
          out["kind"] = "directory";
          out["cwd"] = v.cwd;
        } else {
          // A scope type added without its own branch would be written as global.
          out["kind"] = "global";
        }
      },
      s.value);
  return out;
}

}  // namespace quorvane::json
