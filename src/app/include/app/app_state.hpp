#pragma once
// AppState: the one value every command shares.
//
// It is a record of independently locked parts, each owned by the subsystem
// that reads and writes it; AppState itself has no behaviour. It is built
// once at start-up, registered as managed state and never replaced. No field
// is reassigned as a whole; only what is behind the locks changes. The parts
// held by shared pointer (db, spawn_semaphore, history) may be copied into
// tasks, which then keep them alive on their own.
//
// Parts whose subsystems are not built yet hold empty values.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/session_manager.hpp"
#include "db/database.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/semaphore.hpp"

namespace quorvane::command_history {
class CommandInterceptor;
}

namespace quorvane::app {

class FileWatcher;
class McpServerRuntime;
struct ContextFacts;

// An OAuth provider's settings as the interface sends them.
struct ProviderConfig {
  std::string name;
  std::string authorize_url;
  std::string token_url;
  std::string client_id;
  std::string redirect_uri;
};

// The empty message of one-shot readiness and cancellation signals.
struct Signal {};

template <class V>
using TextMap = runtime::Guarded<std::unordered_map<std::string, V>>;

using MonotonicTime = std::chrono::steady_clock::time_point;

inline constexpr std::ptrdiff_t kSpawnPermits = 3;

// A running chat stream as the registry holds it.
class ChatStreamControl {
 public:
  virtual ~ChatStreamControl() = default;
  // The user's cancel: the stream ends at once and sends nothing more.
  virtual void cancel() = 0;
  // Another stream registered under the same id.
  virtual void superseded() = 0;
};

struct AppState {
  // Locks itself; never replaced.
  std::shared_ptr<SessionManager> sessions;
  std::shared_ptr<command_history::CommandInterceptor> history;
  db::SharedDatabase db;
  TextMap<std::shared_ptr<FileWatcher>> watchers;
  runtime::Guarded<std::optional<std::uint16_t>> server_port;
  // Why the Codex sign-in's redirect would not reach this process (see
  // LocalServer::codex_unavailable); set by start-up, read-only after.
  std::optional<std::string> codex_callback_unavailable;
  std::shared_ptr<runtime::TimedSemaphore> spawn_semaphore =
      runtime::TimedSemaphore::create(kSpawnPermits);
  TextMap<runtime::OneShotSender<Signal>> channel_ready;
  TextMap<std::string> pending_oauth_verifiers;
  TextMap<ProviderConfig> pending_oauth_configs;
  // Running chat streams by the interface's stream id.
  TextMap<std::shared_ptr<ChatStreamControl>> chat_streams;
  std::filesystem::path default_dir;
  // The program's data folder; empty when the state has none (tests).
  std::filesystem::path data_dir;
  TextMap<std::shared_ptr<McpServerRuntime>> mcp_runtimes;
  TextMap<bool> tool_presence_cache;
  TextMap<std::pair<MonotonicTime, std::vector<std::string>>> provider_cache;
  TextMap<std::pair<MonotonicTime, std::shared_ptr<const ContextFacts>>> context_cache;
};

// What start-up hands over to build the state.
struct AppStateParts {
  std::filesystem::path terminal_history_dir;
  std::shared_ptr<command_history::CommandInterceptor> history;
  db::SharedDatabase db;
  std::optional<std::uint16_t> server_port;
  std::filesystem::path default_dir;
  std::filesystem::path data_dir;
};

std::shared_ptr<AppState> make_app_state(AppStateParts parts);
// With sessions started as `session_options` say (tests).
std::shared_ptr<AppState> make_app_state(AppStateParts parts, SessionOptions session_options);

}  // namespace quorvane::app
