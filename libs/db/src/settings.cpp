#include <algorithm>
#include <charconv>

#include "db/database.hpp"
#include "row_codec.hpp"

namespace quorvane::db {
namespace {

constexpr std::string_view kSelectSettings =
    "SELECT id, last_active_workspace_id, terminal_presets, terminal_presets_initialized, "
    "confirm_on_quit, terminal_link_behavior, terminal_persistence, terminal_font_family, "
    "terminal_font_size, show_resource_monitor, theme, file_open_mode, git_branch_prefix, "
    "terminal_scrollback_lines, notification_sounds_muted, notification_volume, sidebar_side, "
    "sidebar_collapsed_projects, sidebar_collapsed_git, sidebar_collapsed_filetree, "
    "command_history_enabled, terminal_ai_enabled, terminal_ai_auto_trigger, terminal_ai_provider, "
    "terminal_ai_model, terminal_ai_base_url, terminal_ai_privacy_acknowledged, "
    "terminal_completer_enabled, terminal_completer_llm_source, anonymous_id, telemetry_enabled "
    "FROM settings WHERE id = 1";

constexpr std::string_view kEnsureSettingsRow = "INSERT OR IGNORE INTO settings (id) VALUES (1)";

struct SettingKey {
  std::string_view name;
  bool integer;  // an INTEGER column
};

// The columns update_setting may write, in the order they are compared. Only
// these names ever reach a statement's text.
constexpr SettingKey kSettingKeys[] = {
    {"terminal_font_family", false},
    {"terminal_font_size", true},
    {"confirm_on_quit", true},
    {"theme", false},
    {"file_open_mode", false},
    {"show_resource_monitor", true},
    {"terminal_link_behavior", false},
    {"terminal_persistence", true},
    {"last_active_workspace_id", false},
    {"git_branch_prefix", false},
    {"terminal_presets", false},
    {"terminal_scrollback_lines", true},
    {"notification_sounds_muted", true},
    {"notification_volume", true},
    {"sidebar_side", false},
    {"sidebar_collapsed_projects", true},
    {"sidebar_collapsed_git", true},
    {"sidebar_collapsed_filetree", true},
    {"command_history_enabled", true},
    {"terminal_ai_enabled", true},
    {"terminal_ai_auto_trigger", true},
    {"terminal_ai_provider", false},
    {"terminal_ai_model", false},
    {"terminal_ai_base_url", false},
    {"terminal_ai_privacy_acknowledged", true},
    {"terminal_completer_enabled", true},
    {"terminal_completer_llm_source", true},
    {"anonymous_id", false},
    {"telemetry_enabled", true},
};

// "-12", "0", "5000": what SQLite's INTEGER affinity stores as an integer.
bool is_decimal_integer(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  const std::string_view digits = negative ? s.substr(1) : s;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

DbResult<Settings> Database::get_settings() {
  if (auto r = conn_.execute(kEnsureSettingsRow); !r)
    return tl::unexpected(DbError::sqlite(r.error()));
  auto row = conn_.query_row<Settings>(kSelectSettings, {}, detail::decode_row<Settings>);
  if (!row) return tl::unexpected(DbError::sqlite(row.error()));
  // Only another process deleting the row between the two statements gets here.
  if (!*row) return tl::unexpected(DbError::sqlite({0, "Query returned no rows"}));
  return std::move(**row);
}

DbResult<void> Database::update_setting(std::string_view key, std::string_view value) {
  const auto* found = std::find_if(std::begin(kSettingKeys), std::end(kSettingKeys),
                                   [&](const SettingKey& k) { return k.name == key; });
  if (found == std::end(kSettingKeys))
    return tl::unexpected(DbError::sqlite(
        sqlite::SqliteError::invalid_parameter_name("Unknown setting key: " + std::string(key))));
  // A text that is no integer would be stored as TEXT (or REAL) in an INTEGER
  // column and make every later read of the row fail.
  if (found->integer && !is_decimal_integer(value))
    return tl::unexpected(DbError::sqlite(sqlite::SqliteError::invalid_parameter_name(
        "Invalid integer value for setting key: " + std::string(key))));
  // The row may not exist yet (nothing has read the settings): create it, or
  // the update would report success and store nothing.
  if (auto r = conn_.execute(kEnsureSettingsRow); !r) return tl::unexpected(DbError::sqlite(r.error()));
  const std::string sql = "UPDATE settings SET " + std::string(found->name) + " = ?1 WHERE id = 1";
  if (auto r = conn_.execute(sql, {value}); !r) return tl::unexpected(DbError::sqlite(r.error()));
  return {};
}

}  // namespace quorvane::db
