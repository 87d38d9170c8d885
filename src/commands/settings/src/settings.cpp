#include "commands/settings.hpp"

#include <array>
#include <string_view>

#include "commands/base_url.hpp"
#include "db/database.hpp"
#include "commands/db_access.hpp"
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

Result<std::vector<TerminalPreset>> get_terminal_presets(SettingsState state) {
  if (!state->db) return fail("the database is not open");
  auto guard = state->db->lock();
  if (!guard) return tl::unexpected(guard.error());
  auto row = (*guard)->get_settings();
  if (!row) return tl::unexpected(row.error().to_error());
  const auto& text = row->terminal_presets;
  if (!text || text->empty()) return std::vector<TerminalPreset>{};
  auto parsed = json::read<std::vector<TerminalPreset>>(*text);
  if (!parsed) {
    // A damaged list hides the presets but never fails the settings dialog;
    // the stored text stays until the next save. An env value may hold a key,
    // so the line names the fault without the values.
    log::get("quorvane_lib::commands::settings")
        .warn("[settings] Failed to parse terminal_presets JSON: {}",
              json::redacted(parsed.error().text));
    return std::vector<TerminalPreset>{};
  }
  return std::move(*parsed);
}

Result<void> save_terminal_presets(std::vector<TerminalPreset> presets, SettingsState state) {
  auto text = json::write(json::encode(presets));
  if (!text) return tl::unexpected(text.error());
  return store(state, "terminal_presets", *text);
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

Result<void> set_terminal_ai_provider(std::string provider, SettingsState state) {
  bool known = false;
  for (auto p : kTerminalAiProviders) known = known || p == provider;
  if (!known) return fail("Invalid provider: " + provider);
  return store(state, "terminal_ai_provider", provider);
}

Result<void> set_terminal_ai_model(std::string model, SettingsState state) {
  if (model.empty() || model.size() > kMaxTerminalAiModelBytes)
    return fail("Model must be 1..=256 chars");
  return store(state, "terminal_ai_model", model);
}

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
