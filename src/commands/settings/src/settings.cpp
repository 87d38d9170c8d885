/*
 * Reads and writes settings, key bindings and project settings through the database in the shared
 * state. Most calls hand one query to with_database; the setters for single settings check or
 * convert their value where needed and end in store, which writes one key and its text. Terminal
 * presets are one JSON text under one key, so a save first reads the stored list and carries along
 * the entries it cannot parse.
 */
#include "commands/settings.hpp"

#include <array>
#include <string_view>

#include "commands/base_url.hpp"
#include "commands/db_access.hpp"
#include "db/database.hpp"
#include "log/log.hpp"

namespace quorvane::commands {
namespace {

using detail::with_database;

constexpr std::array<std::string_view, 3> kTerminalAiProviders = {"anthropic", "codex",
                                                                  "openai_compat"};

Result<void> store(const SettingsState& state, std::string_view key, std::string_view value) {
  return with_database(state, [&](db::Database& db) { return db.update_setting(key, value); });
}

Result<void> store_switch(const SettingsState& state, std::string_view key, bool on) {
  return store(state, key, on ? "1" : "0");
}

}  // namespace

Result<db::Settings> get_all_settings(SettingsState state) {
  return with_database(state, [](db::Database& db) { return db.get_settings(); });
}

Result<void> update_setting(std::string key, std::string value, SettingsState state) {
  return store(state, key, value);
}

namespace {

// The stored presets this build can read, and the stored values of those it
// cannot, which a save keeps as they were (a newer build's, say).
struct StoredPresets {
  std::vector<TerminalPreset> readable;
  std::vector<json::Value> unreadable;
};

// Sorts the stored entries one by one, so a bad entry does not cost the others: [A, X, B] with X
// unreadable gives readable A, B and unreadable X. No text or empty text means no presets and logs
// nothing; text that does not read as a whole is logged and gives two empty lists.
StoredPresets split_presets(const std::optional<std::string>& text) {
  StoredPresets out;
  if (!text || text->empty()) return out;
  // An env value may hold a key, so the lines name the fault without the values.
  auto& log = log::get("quorvane_lib::commands::settings");
  auto each = json::read_each<TerminalPreset>(*text);
  if (!each) {
    log.warn("[settings] Failed to parse terminal_presets JSON: {}",
             json::redacted(each.error().text));
    return out;
  }
  for (std::size_t i = 0; i < each->size(); ++i) {
    // The pair is bound by reference, so the moves below empty the parsed list, which is not used
    // again.
    auto& [value, preset] = (*each)[i];
    if (preset) {
      out.readable.push_back(std::move(*preset));
    } else {
      log.warn("[settings] Failed to parse terminal_presets JSON: entry {} skipped: {}", i,
               json::redacted(preset.error().text));
      out.unreadable.push_back(std::move(value));
    }
  }
  return out;
}

// Copies the text out and lets the lock go on return, so parsing and logging run without it and
// store can reach the database again in save_terminal_presets. A closed database, a failed lock
// and a failed query each come back as an error.
Result<std::optional<std::string>> stored_presets(const SettingsState& state) {
  if (!state->db) return fail("the database is not open");
  auto guard = state->db->lock();
  if (!guard) return tl::unexpected(guard.error());
  auto row = (*guard)->get_settings();
  if (!row) return tl::unexpected(row.error().to_error());
  return row->terminal_presets;
}

}  // namespace

// A damaged list never fails the settings dialog: what can be read is
// shown, and the stored text stays until the next save.
Result<std::vector<TerminalPreset>> get_terminal_presets(SettingsState state) {
  auto text = stored_presets(state);
  if (!text) return tl::unexpected(text.error());
  return split_presets(*text).readable;
}

// Reads the stored list before writing, and a failed read ends the save, since writing then would
// lose the unreadable entries. Those go after the given presets: with [A, X, B] stored and X
// unreadable, saving [B] writes [B, X].
Result<void> save_terminal_presets(std::vector<TerminalPreset> presets, SettingsState state) {
  auto value = json::encode(presets);
  auto text = stored_presets(state);
  if (!text) return tl::unexpected(text.error());
  for (auto& kept : split_presets(*text).unreadable) value.push_back(std::move(kept));
  auto written = json::write(value);
  if (!written) return tl::unexpected(written.error());
  return store(state, "terminal_presets", *written);
}

Result<std::vector<db::KeyBindingRow>> get_keybindings(SettingsState state) {
  return with_database(state, [](db::Database& db) { return db.get_keybindings(); });
}

Result<void> set_keybinding(std::string action_id, std::optional<std::string> binding,
                            SettingsState state) {
  return with_database(state,
                       [&](db::Database& db) { return db.set_keybinding(action_id, binding); });
}

Result<std::vector<db::ProjectSettingRow>> get_project_settings(std::string project_id,
                                                                SettingsState state) {
  return with_database(state,
                       [&](db::Database& db) { return db.get_project_settings(project_id); });
}

Result<void> set_project_setting(std::string project_id, std::string key,
                                 std::optional<std::string> value, SettingsState state) {
  return with_database(
      state, [&](db::Database& db) { return db.set_project_setting(project_id, key, value); });
}

Result<void> set_terminal_ai_enabled(bool enabled, SettingsState state) {
  return store_switch(state, "terminal_ai_enabled", enabled);
}
Result<void> set_terminal_ai_auto_trigger(bool enabled, SettingsState state) {
  return store_switch(state, "terminal_ai_auto_trigger", enabled);
}
Result<void> set_terminal_completer_enabled(bool enabled, SettingsState state) {
  return store_switch(state, "terminal_completer_enabled", enabled);
}
Result<void> set_terminal_completer_llm_source(bool enabled, SettingsState state) {
  return store_switch(state, "terminal_completer_llm_source", enabled);
}
Result<void> set_terminal_ai_privacy_acknowledged(bool acknowledged, SettingsState state) {
  return store_switch(state, "terminal_ai_privacy_acknowledged", acknowledged);
}

// The name must match the table exactly, case included: "Codex" is refused and nothing is stored.
Result<void> set_terminal_ai_provider(std::string provider, SettingsState state) {
  bool known = false;
  for (auto p : kTerminalAiProviders) known = known || p == provider;
  if (!known) return fail("Invalid provider: " + provider);
  return store(state, "terminal_ai_provider", provider);
}

Result<void> set_terminal_ai_model(std::string model, SettingsState state) {
  // size() counts bytes, so a letter outside ASCII uses two or more of the allowance.
  if (model.empty() || model.size() > kMaxTerminalAiModelBytes)
    return fail("Model must be 1..=256 chars");
  return store(state, "terminal_ai_model", model);
}

// Null clears the setting by storing empty text. An empty string from the caller is refused, so
// clearing has one form only. The length is checked before the URL is parsed, which keeps overlong
// text away from check_absolute_url.
Result<void> set_terminal_ai_base_url(std::optional<std::string> base_url, SettingsState state) {
  if (base_url) {
    if (base_url->empty() || base_url->size() > kMaxTerminalAiBaseUrlBytes)
      return fail("Base URL must be 1\u20132048 characters; pass null to clear");
    if (auto r = check_absolute_url(*base_url); !r)
      return tl::unexpected(r.error().with_context("Invalid base URL: "));
  }
  return store(state, "terminal_ai_base_url", base_url.value_or(""));
}

}  // namespace quorvane::commands
