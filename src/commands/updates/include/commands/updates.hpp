#pragma once
// Update checks while the program runs: the first when the interface says
// it listens, then one an hour; the release found is kept for the
// interface and announced with "update-available" unless postponed.
// Installing checks the feed again and restarts into the new release;
// its failure is announced with "update-error".

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "app/updater.hpp"
#include "bridge/app.hpp"
#include "bridge/managed_state.hpp"
#include "commands/app_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

class UpdaterState {
 public:
  explicit UpdaterState(app::UpdaterConfig config,
                        std::chrono::milliseconds interval = std::chrono::hours(1))
      : config_(std::move(config)), interval_(interval) {}

  void set_pending(std::optional<UpdateInfo> info) {
    std::lock_guard lock(m_);
    pending_ = std::move(info);
  }
  [[nodiscard]] std::optional<UpdateInfo> pending() const {
    std::lock_guard lock(m_);
    return pending_;
  }
  [[nodiscard]] const app::UpdaterConfig& config() const { return config_; }
  [[nodiscard]] std::chrono::milliseconds interval() const { return interval_; }

  std::atomic<bool> postponed{false};  // never cleared
  std::atomic<bool> started{false};    // set by the first updater_ready

 private:
  const app::UpdaterConfig config_;
  const std::chrono::milliseconds interval_;
  mutable std::mutex m_;
  std::optional<UpdateInfo> pending_;
};

// One check; logs what it found, keeps a newer release and announces it.
void check_for_update(const bridge::App& app, UpdaterState& state);

// The first call checks, then starts the hourly checks; later calls answer
// at once.
void updater_ready(bridge::App app, bridge::Managed<UpdaterState> updater);
std::optional<UpdateInfo> get_pending_update(bridge::Managed<UpdaterState> updater);
void postpone_update(bridge::Managed<UpdaterState> updater);
// Installs what the feed offers now and restarts; only the configuration of
// `updater` is used.
Result<void> apply_update(bridge::App app, bridge::Managed<UpdaterState> updater);

}  // namespace quorvane::commands
