#pragma once
// The start-up's last resort when local.db was migrated by a newer build:
// offer the newer release from the feed, install it on consent, and end.

#include <functional>
#include <string>
#include <string_view>

#include "app/updater.hpp"

namespace quorvane::app {

// The reason given when local.db was migrated by a newer build.
inline constexpr std::string_view kSchemaTooNewReason =
    "database schema is newer than this app build";

// Shows a question with the buttons "Install" and "Quit"; true only for
// "Install".
using AskInstall = std::function<bool(const std::string& title, const std::string& message)>;

// Logs why, checks the feed, asks, installs on consent. Returns the exit
// status the process must end with (always 1); the caller ends it.
int required_update_gate(const UpdaterConfig& config, const std::string& reason,
                         const AskInstall& ask);

}  // namespace quorvane::app
