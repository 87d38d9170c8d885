/*
 * Looks for a newer release and installs it on request. The caller of updater_ready runs the first
 * check itself, then a detached thread repeats it; both go through check_for_update and leave
 * their find in the shared state, where get_pending_update reads it.
 */
#include "commands/updates.hpp"

#include <memory>
#include <thread>

#include "json/json.hpp"
#include "log/log.hpp"

namespace quorvane::commands {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::updater"); }

}  // namespace

void check_for_update(const bridge::App& app, UpdaterState& state) {
  auto updater = app::Updater::build(state.config());
  if (!updater) {
    logger().warn("[updater] cannot build updater: {}", updater.error().text);
    return;
  }
  auto found = updater->check();
  if (!found) {
    logger().warn("[updater] check failed: {}", found.error().text);
    return;
  }
  // Two layers: the outer result carries a failed check, the inner optional is empty when nothing
  // newer exists. Either way the release stored earlier stays.
  if (!*found) {
    logger().info("[updater] no update available");
    return;
  }
  UpdateInfo info{(*found)->version, (*found)->notes};
  // Stored before the event goes out, so a listener that asks for the pending update at once finds
  // it. Postponing silences the event, not the storing.
  state.set_pending(info);
  if (!state.postponed.load()) app.emit("update-available", json::encode(info));
}

void updater_ready(bridge::App app, bridge::Managed<UpdaterState> updater) {
  // The exchange reads and sets in one step, so two simultaneous calls cannot both start a loop.
  if (updater->started.exchange(true)) return;
  check_for_update(app, *updater);
  // The loop lives as long as the process; a check's outcome never ends it.
  std::thread([app, state = updater.shared()] {
    while (true) {
      std::this_thread::sleep_for(state->interval());
      check_for_update(app, *state);
    }
  }).detach();
}

std::optional<UpdateInfo> get_pending_update(bridge::Managed<UpdaterState> updater) {
  return updater->pending();
}

void postpone_update(bridge::Managed<UpdaterState> updater) { updater->postponed.store(true); }

Result<void> apply_update(bridge::App app, bridge::Managed<UpdaterState> updater) {
  auto built = app::Updater::build(updater->config());
  if (!built) return tl::unexpected(built.error());
  auto found = built->check();
  if (!found) return tl::unexpected(found.error());
  if (!*found) return fail("no update available");
  if (auto installed = built->download_and_install(**found); !installed) {
    app.emit("update-error", json::Value(installed.error().text));
    return installed;
  }
  app.restart();
  return {};
}

}  // namespace quorvane::commands
