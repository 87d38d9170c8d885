#pragma once
// The analytics configuration the interface reads at start-up, and the
// user's consent answer.

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/app_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Creates and stores the anonymous install id on first use (or when the
// stored one is empty); `enabled` needs consent and a configured key.
Result<TelemetryConfig> get_telemetry_config(bridge::Managed<app::AppState> state);
// Stores "1" or "0"; nothing else happens.
Result<void> set_telemetry_enabled(bool enabled, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
