#pragma once
// The settings commands: the settings row, the terminal AI and completer
// switches, terminal presets, key-binding overrides and per-project
// overrides. Each takes the database lock once, for one or two statements;
// value checks run before the lock is taken. Database failures come back as
// their display text ("SQLite error: ..."), a poisoned lock as "poisoned
// lock: another task failed inside".

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/settings_types.hpp"
#include "db/rows.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

using SettingsState = bridge::Managed<app::AppState>;

// Lengths in bytes of UTF-8.
inline constexpr std::size_t kMaxTerminalAiModelBytes = 256;
inline constexpr std::size_t kMaxTerminalAiBaseUrlBytes = 2048;

// The whole row; a missing row is created with its defaults first.
Result<db::Settings> get_all_settings(SettingsState state);
// One column by its name. The database layer refuses unknown keys and
// non-integer texts for INTEGER columns; a missing row is created first.
Result<void> update_setting(std::string key, std::string value, SettingsState state);

// The stored list; a stored text that does not parse gives the empty list
// (and a warning line), never an error.
Result<std::vector<TerminalPreset>> get_terminal_presets(SettingsState state);
// Replaces the whole list.
Result<void> save_terminal_presets(std::vector<TerminalPreset> presets, SettingsState state);

// By action id. A null binding deletes the override.
Result<std::vector<db::KeyBindingRow>> get_keybindings(SettingsState state);
Result<void> set_keybinding(std::string action_id, std::optional<std::string> binding,
                            SettingsState state);
// By key. A null value deletes the override.
Result<std::vector<db::ProjectSettingRow>> get_project_settings(std::string project_id,
                                                                SettingsState state);
Result<void> set_project_setting(std::string project_id, std::string key,
                                 std::optional<std::string> value, SettingsState state);

// Switches, stored as "1" or "0".
Result<void> set_terminal_ai_enabled(bool enabled, SettingsState state);
Result<void> set_terminal_ai_auto_trigger(bool enabled, SettingsState state);
Result<void> set_terminal_completer_enabled(bool enabled, SettingsState state);
Result<void> set_terminal_completer_llm_source(bool enabled, SettingsState state);
Result<void> set_terminal_ai_privacy_acknowledged(bool acknowledged, SettingsState state);
// "anthropic", "codex" or "openai_compat", exactly ("Invalid provider: " +
// the text otherwise).
Result<void> set_terminal_ai_provider(std::string provider, SettingsState state);
// 1 to 256 bytes ("Model must be 1..=256 chars").
Result<void> set_terminal_ai_model(std::string model, SettingsState state);
// Null clears it (stores the empty text). Otherwise 1 to 2048 bytes and an
// absolute URL ("Invalid base URL: " + the checker's verdict); stored as sent.
Result<void> set_terminal_ai_base_url(std::optional<std::string> base_url, SettingsState state);

}  // namespace quorvane::commands
