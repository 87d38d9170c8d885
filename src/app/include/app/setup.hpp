#pragma once
// Start-up of the native side, shared by the window and the headless host:
// the data folder, local.db, the command history and the application state.

#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "app/data_dir.hpp"
#include "app/server.hpp"
#include "app/store_trouble.hpp"
#include "process/metrics.hpp"
#include "runtime/result.hpp"

namespace quorvane::app {

struct SetupResult {
  std::shared_ptr<AppState> state;
  // Managed beside the state: the process table behind get_process_metrics.
  std::shared_ptr<process::ProcessMonitor> monitor;
  std::filesystem::path data_dir;
  // The loopback server; its listeners serve while this is held.
  std::shared_ptr<LocalServer> server;
};

// Why start-up could not go on, with the text to show and the exit status.
struct SetupFailure {
  std::string message;
  int exit_code = 1;
  bool schema_too_new = false;  // local.db was migrated by a newer build
  // Why local.db could not be opened, left as it was.
  std::optional<StoreTrouble> store;
};

// The data folder QUORVANE_DATA_DIR names, else the deprecated
// AMBRELATTE_DATA_DIR (with a warning whenever it is read), trimmed; none
// when blank. A relative folder stays relative to the current one.
std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env);

// In order: the default data folder (always made), the override or else the
// legacy moves, local.db, the history switch, terminal-history, the history
// store pruned to its newest commands, the shell-integration scripts, the
// loopback server (whose callbacks go to `emit`), the application state and
// the process monitor. Blocks while the databases open and migrate. Optional parts (the command
// history, its folder) log their failure and are left out.
// When local.db cannot be opened, `ask` (if given) is asked what to do, and
// asked again while a fresh file fails too; without it, or on kQuit, the
// failure carries the trouble and unanswered_store_message() as its text.
tl::expected<SetupResult, SetupFailure> setup(const EnvLookup& env, EmitFn emit = {},
                                              const AskAboutStore& ask = {});

}  // namespace quorvane::app
