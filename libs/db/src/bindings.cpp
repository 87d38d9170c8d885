/*
 * Stores and lists key bindings and per-project settings through the database's SQLite connection.
 * The setters check their arguments before any SQL runs; an absent value deletes the row, a
 * present one is written with INSERT OR REPLACE. The getters run one ordered query and turn its
 * rows into structs with the shared row decoder.
 */
#include <algorithm>

#include "db/database.hpp"
#include "row_codec.hpp"

namespace quorvane::db {
namespace {

// The settings a project may override, in the order they are compared.
constexpr std::string_view kProjectSettingKeys[] = {
    "terminal_font_family", "terminal_font_size", "git_branch_prefix", "terminal_scrollback_lines"};

// Explicit ranges keep the answer independent of the locale and reject bytes above 127, whether
// char is signed or not.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An empty id fails whatever the limit. With dot_allowed "a.b" can pass; without it the dot is
// refused.
bool valid_id(std::string_view id, std::size_t max_bytes, bool dot_allowed) {
  if (id.empty() || id.size() > max_bytes) return false;
  return std::all_of(id.begin(), id.end(), [&](char c) {
    return is_ascii_alnum(c) || c == '_' || c == '-' || (dot_allowed && c == '.');
  });
}

}  // namespace

DbResult<void> Database::set_keybinding(std::string_view action_id,
                                        const std::optional<std::string>& binding) {
  if (!valid_id(action_id, kMaxActionIdBytes, /*dot_allowed=*/true))
    return detail::refuse("Invalid action_id: " + std::string(action_id));
  // The length check below dereferences the binding, so the absent case must leave first.
  if (!binding)
    return detail::done(conn_.execute("DELETE FROM keybindings WHERE action_id = ?1", {action_id}));
  if (binding->size() > kMaxBindingBytes)
    return detail::refuse("Binding exceeds 50 chars: " + *binding);
  return detail::done(
      conn_.execute("INSERT OR REPLACE INTO keybindings (action_id, binding) VALUES (?1, ?2)",
                    {action_id, *binding}));
}

DbResult<std::vector<KeyBindingRow>> Database::get_keybindings() {
  return detail::lift(conn_.query_list<KeyBindingRow>(
      "SELECT action_id, binding FROM keybindings ORDER BY action_id", {},
      detail::decode_row<KeyBindingRow>));
}

DbResult<void> Database::set_project_setting(std::string_view project_id, std::string_view key,
                                             const std::optional<std::string>& value) {
  if (!valid_id(project_id, kMaxProjectIdBytes, /*dot_allowed=*/false))
    return detail::refuse("Invalid project_id: " + std::string(project_id));
  // This test precedes the delete, so an unlisted key is refused even when the caller only wants
  // to clear it.
  if (std::find(std::begin(kProjectSettingKeys), std::end(kProjectSettingKeys), key) ==
      std::end(kProjectSettingKeys))
    return detail::refuse("Unknown project setting key: " + std::string(key));
  if (!value)
    return detail::done(conn_.execute(
        "DELETE FROM project_settings WHERE project_id = ?1 AND key = ?2", {project_id, key}));
  if (value->size() > kMaxProjectSettingBytes)
    return detail::refuse("Value exceeds 500 chars for key: " + std::string(key));
  return detail::done(conn_.execute(
      "INSERT OR REPLACE INTO project_settings (project_id, key, value) VALUES (?1, ?2, ?3)",
      {project_id, key, *value}));
}

DbResult<std::vector<ProjectSettingRow>> Database::get_project_settings(
    std::string_view project_id) {
  // query_list takes a span, so the parameter needs an array to point at. The Param only views
  // project_id, whose text must last until the query returns.
  const sqlite::Param params[] = {project_id};
  return detail::lift(conn_.query_list<ProjectSettingRow>(
      "SELECT key, value FROM project_settings WHERE project_id = ?1 ORDER BY key", params,
      detail::decode_row<ProjectSettingRow>));
}

}  // namespace quorvane::db
