/*
 * Brings the application up: it settles the data folder, opens the databases, starts the loopback
 * server and joins them in the AppState. The order matters, since the folder must exist before
 * anything is stored in it and the state needs the server's port. The server therefore runs before
 * the state exists, and SignInWatch bridges that gap. Failures of the folder, the main database or
 * the server end the setup; command history, shell history and settings failures leave it running
 * with less.
 */
#include "app/setup.hpp"

#include <atomic>
#include <iostream>
#include <memory>

#include "app/legacy_migration.hpp"
#include "app/shell_scripts.hpp"
#include "command_history/interceptor.hpp"
#include "command_history/sqlite_store.hpp"
#include "log/log.hpp"
#include "runtime/private_dir.hpp"
#include "runtime/text.hpp"

namespace quorvane::app {
namespace {

// Whether a sign-in waits for its redirect, asked from the loopback server's
// threads; none before the state exists.
class SignInWatch {
 public:
  // Meant to be called once: state_ is a plain field, and the release store makes it visible to
  // server threads that see ready_ as true. Setting ready_ first would let them read a
  // half-written pointer.
  void watch(const std::shared_ptr<AppState>& state) {
    state_ = state;
    ready_.store(true, std::memory_order_release);
  }
  // False before watch is called, after the state is gone, or when the verifiers cannot be locked;
  // the callback route then emits nothing. The acquire load must come before state_ is touched.
  [[nodiscard]] bool pending() const {
    if (!ready_.load(std::memory_order_acquire)) return false;
    const auto state = state_.lock();
    if (!state) return false;
    auto verifiers = state->pending_oauth_verifiers.lock();
    return verifiers && !(*verifiers)->empty();
  }

 private:
  std::atomic<bool> ready_{false};
  // Weak, so the server's callback does not keep the state alive.
  std::weak_ptr<AppState> state_;
};

tl::unexpected<SetupFailure> fatal(std::string message) {
  SetupFailure failure;
  failure.message = std::move(message);
  return tl::unexpected(std::move(failure));
}

}  // namespace

// The newer name wins as soon as it is set, even if blank: a blank QUORVANE_DATA_DIR means no
// override, and the older name is not looked at. Surrounding white space is cut, so " /tmp/q "
// gives /tmp/q.
std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env) {
  auto value = env("QUORVANE_DATA_DIR");
  if (!value) {
    value = env("AMBRELATTE_DATA_DIR");
    if (value) log::get("quorvane_lib").warn("[setup] AMBRELATTE_DATA_DIR is deprecated; use QUORVANE_DATA_DIR");
  }
  if (!value) return std::nullopt;
  const auto trimmed = runtime::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

tl::expected<SetupResult, SetupFailure> setup(const EnvLookup& env, EmitFn emit,
                                              const AskAboutStore& ask) {
  auto& logger = log::get("quorvane_lib");

  // The default data folder is made even when an override replaces it.
  auto base = data_home(env);
  if (!base) return fatal("Failed to resolve app data directory: " + base.error().text);
  const auto app_data = *base / std::string(kAppIdentifier);
  if (auto made = runtime::create_private_dirs(app_data); !made)
    return fatal("Failed to create app data directory: " + made.error().text);

  std::filesystem::path data_dir = app_data;
  // An override skips the legacy moves, so an isolated folder starts without data from the old
  // ones.
  if (auto isolated = data_dir_override(env)) {
    data_dir = *isolated;
    if (auto made = runtime::create_private_dirs(data_dir); !made)
      return fatal("Failed to create isolated data directory: " + made.error().text);
    logger.info("[setup] data dir isolated to {}", data_dir.string());
  } else {
    const auto moves = plan_legacy_moves(data_dir, app_data.parent_path() / "com.ambrelatte",
                                         *base / "ambrelatte" / "data");
    logger.info("[migration] planned {} legacy move(s)", moves.size());
    // Done before the log file and the databases are opened in this folder, so the moves do not
    // meet files this function holds open.
    run_legacy_moves(moves);
  }
  (void)log::init_file(data_dir / "logs");

  const auto db_path = data_dir / "local.db";
  auto database = db::Database::open(db_path);
  // Each turn needs a new answer from ask. If the answer moved the file aside, the open is tried
  // again; if nothing was moved, the setup ends with the trouble described. A second failure to
  // open leads back to the question.
  while (!database) {
    const auto trouble = classify_store_error(db_path, database.error());
    logger.error("[setup] Failed to open database: {}", database.error().display());
    auto failure = [&] {
      SetupFailure f{unanswered_store_message(trouble, static_cast<bool>(ask)), 1,
                     database.error().schema_too_new(), trouble};
      return tl::unexpected(std::move(f));
    };
    // Without anyone to ask, the file is left where it is and the failure is returned.
    if (!ask) return failure();
    auto moved = act_on_store_answer(trouble, ask(trouble));
    if (!moved) {
      logger.error("[setup] local.db could not be moved aside: {}", moved.error().text);
      return fatal("Failed to move " + db_path.string() + " aside: " + moved.error().text);
    }
    if (!*moved) return failure();
    logger.warn("[setup] local.db moved aside to {} at the user's word; starting with a new one",
                (*moved)->string());
    database = db::Database::open(db_path);
  }
  // Recording is on unless the user switched it off; a failed read keeps it on.
  bool history_enabled = true;
  // Any stored number other than 0 means on; a missing setting keeps the default.
  if (auto settings = database->get_settings(); settings && settings->command_history_enabled)
    history_enabled = *settings->command_history_enabled != 0;

  const auto terminal_history = data_dir / "terminal-history";
  if (auto made = runtime::create_private_dirs(terminal_history); !made)
    logger.error("[setup] Failed to create history dir: {}", made.error().text);

  // Stays null if the store cannot be opened, and the interceptor is then built with that null
  // connection.
  std::shared_ptr<command_history::HistoryConnection> connection;
  const auto history_path = data_dir / "command-history.sqlite";
  if (auto store = command_history::SqliteHistoryStore::open(history_path)) {
    (void)(*store)->prune_commands(command_history::kKeptCommands);
    connection = std::make_shared<command_history::HistoryConnection>(std::move(*store));
  } else {
    logger.warn("command_history: failed to open store at {}: {}", history_path.string(),
                store.error().text);
  }

  const auto home = home_dir(env);
  if (home) write_shell_integration_scripts(*home);

  // Standard error: the headless host's standard output carries its protocol.
  LocalServerOptions server_options;
  server_options.announce = [](std::string_view line) { std::cerr << line << std::endl; };
  server_options.codex_port = codex_callback_port(env("CODEX_OAUTH_REDIRECT_URI_OVERRIDE"));
  // Shared between this function and the server's callback, so it lives as long as either needs
  // it.
  auto watched = std::make_shared<SignInWatch>();
  server_options.sign_in_pending = [watched] { return watched->pending(); };
  // From here callbacks may already arrive; until watch is called below, pending answers false and
  // they are turned away.
  auto server = LocalServer::start(std::move(emit), server_options);
  if (!server) return fatal(server.error().text);

  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  AppStateParts parts;
  parts.terminal_history_dir = terminal_history;
  parts.history =
      std::make_shared<command_history::CommandInterceptor>(connection, history_enabled);
  // The database is moved into the state, so settings have to be read from it before this point.
  parts.db = db::share(std::move(*database));
  // Home first, then the current folder if it can be read, and the data folder as the last resort.
  parts.default_dir = home ? *home : (!ec ? cwd : data_dir);
  parts.data_dir = data_dir;
  parts.server_port = (*server)->port();
  auto state = make_app_state(std::move(parts));
  state->codex_callback_unavailable = (*server)->codex_unavailable();
  // Comes once the state is complete, as server threads may look into it straight after this call.
  watched->watch(state);
  // The server goes to the caller with the state: dropping its last reference stops the listeners.
  return SetupResult{std::move(state), std::make_shared<process::ProcessMonitor>(), data_dir,
                     std::shared_ptr<LocalServer>(std::move(*server))};
}

}  // namespace quorvane::app
