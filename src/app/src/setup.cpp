#include "app/setup.hpp"

#include "command_history/interceptor.hpp"
#include "command_history/sqlite_store.hpp"
#include "log/log.hpp"

namespace quorvane::app {

tl::expected<SetupResult, SetupFailure> setup(const EnvLookup& env) {
  auto& logger = log::get("quorvane_lib");
  auto dir = resolve_data_dir(env);
  if (!dir) return tl::unexpected(SetupFailure{"Failed to resolve app data directory"});
  if (auto made = create_private_dir(dir->path); !made)
    return tl::unexpected(SetupFailure{dir->overridden ? "Failed to create isolated data directory"
                                                       : "Failed to create app data directory"});
  if (dir->overridden) logger.info("[setup] using isolated data directory {}", dir->path.string());
  (void)log::init_file(dir->path / "logs");

  auto database = db::Database::open(dir->path / "local.db");
  if (!database) {
    if (database.error().schema_too_new())
      return tl::unexpected(SetupFailure{"database schema is newer than this app build", 1, true});
    return tl::unexpected(SetupFailure{"Failed to open database: " + database.error().display()});
  }
  // Recording is on unless the user switched it off; a failed read keeps it on.
  bool history_enabled = true;
  if (auto settings = database->get_settings(); settings && settings->command_history_enabled)
    history_enabled = *settings->command_history_enabled != 0;

  const auto terminal_history = dir->path / "terminal-history";
  if (auto made = create_private_dir(terminal_history); !made)
    logger.error("[setup] Failed to create history dir: {}", made.error().text);

  std::shared_ptr<command_history::HistoryConnection> connection;
  const auto history_path = dir->path / "command-history.sqlite";
  if (auto store = command_history::SqliteHistoryStore::open(history_path)) {
    (void)(*store)->prune_commands(command_history::kKeptCommands);
    connection = std::make_shared<command_history::HistoryConnection>(std::move(*store));
  } else {
    log::get("quorvane_lib::command_history")
        .warn("command_history: failed to open store at {}: {}", history_path.string(), store.error().text);
  }

  auto home = home_dir(env);
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  AppStateParts parts;
  parts.terminal_history_dir = terminal_history;
  parts.history = std::make_shared<command_history::CommandInterceptor>(connection, history_enabled);
  parts.db = db::share(std::move(*database));
  parts.default_dir = home ? *home : (!ec ? cwd : dir->path);
  return SetupResult{make_app_state(std::move(parts)), dir->path};
}

}  // namespace quorvane::app
