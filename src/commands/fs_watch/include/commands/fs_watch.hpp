#pragma once
// File-change watching: one recursive watch per folder text, each with its
// own forwarding thread that gathers changed paths, drops those inside
// folders that churn without interest, and broadcasts "fs:changed" with the
// set once the folder has been quiet for 500 ms. A stopped watch sends
// nothing more, not even for changes gathered before the stop.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "bridge/app.hpp"
#include "bridge/managed_state.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::chrono::milliseconds kWatchQuietPeriod{500};
inline constexpr std::string_view kChangedEvent = "fs:changed";
// Sent with {"path", "error", "unwatched"} when changes may have gone unseen
// (the kernel's watch limit, an overflowed event queue), once per error text
// and watch; the path is the watched folder, which is also reported as
// changed so the interface reloads it. "unwatched" is true when folders
// were left without a watch at the limit: changes in them are not reported.
inline constexpr std::string_view kWatchErrorEvent = "fs:watch-error";
inline constexpr std::string_view kIgnoredWatchNames[] = {
    ".git", ".pi", "dist", ".gsd", "build", "target", ".claude", ".cursor", ".pi-lens", ".planning",
    ".ruff_cache", "node_modules"};

// True when any "/"-separated component of `path` is one of the ignored names.
bool is_ignored_watch_path(std::string_view path);

// Fails with "Path does not exist: PATH", "Path is not a directory: PATH"
// or the watcher's own message; then nothing is stored and an earlier
// watch of the same text stays. A watch of the same text is replaced. At
// the watch limit the watch is kept with what it could place.
Result<void> start_watching(std::string path, bridge::App app_handle, bridge::Managed<app::AppState> state);

// Never fails; a text that is not watched is fine.
Result<void> stop_watching(std::string path, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
