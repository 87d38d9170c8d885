/*
 * Both commands do their work in a lambda that with_database runs on the settings database.
 * Reading the configuration can also write, since it creates the install id when none is stored.
 */
#include "commands/telemetry.hpp"

#include "app/analytics.hpp"
#include "commands/db_access.hpp"
#include "runtime/uuid.hpp"

namespace quorvane::commands {

using detail::with_database;

Result<TelemetryConfig> get_telemetry_config(bridge::Managed<app::AppState> state) {
  return with_database(state, [](db::Database& db) -> db::DbResult<TelemetryConfig> {
    auto row = db.get_settings();
    if (!row) return tl::unexpected(row.error());
    TelemetryConfig config;
    if (row->anonymous_id && !row->anonymous_id->empty()) {
      config.distinct_id = *row->anonymous_id;
    } else {
      auto id = runtime::new_uuid_v4();
      // Stored before it is handed out: if the write fails, the caller gets the error, not an id
      // the next call would replace.
      if (auto stored = db.update_setting("anonymous_id", id); !stored)
        return tl::unexpected(stored.error());
      config.distinct_id = std::move(id);
    }
    config.api_key = app::telemetry_api_key();
    config.host = app::telemetry_host();
    // No answer gives decided and enabled false; a stored 0 gives decided true, enabled false.
    config.decided = row->telemetry_enabled.has_value();
    config.enabled = row->telemetry_enabled.value_or(0) != 0 && !config.api_key.empty();
    return config;
  });
}

Result<void> set_telemetry_enabled(bool enabled, bridge::Managed<app::AppState> state) {
  return with_database(
      state, [&](db::Database& db) { return db.update_setting("telemetry_enabled", enabled ? "1" : "0"); });
}

}  // namespace quorvane::commands
