#pragma once
// What the interceptor and the history commands need of the history store.
// The SQLite store implements it; tests use fakes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_history/records.hpp"
#include "runtime/guarded.hpp"
#include "runtime/result.hpp"

namespace quorvane::command_history {

// Searches that run beside recording, on a connection and lock of their
// own; safe to call from any thread.
class HistoryReader {
 public:
  virtual ~HistoryReader() = default;
  virtual Result<std::vector<CommandEntry>> search_commands(std::string_view query,
                                                            const SearchScope& scope,
                                                            std::int64_t limit,
                                                            std::optional<Shell> shell) = 0;
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;
  // Inserts a started command; returns its row id.
  virtual Result<std::int64_t> insert_command(std::string_view command,
                                              const std::optional<std::string>& cwd,
                                              std::string_view workspace_id,
                                              std::string_view pane_id, Shell shell,
                                              runtime::UtcTime started_at) = 0;
  // Completes a row with its exit code (none: NULL) and duration.
  virtual Result<void> finalize_command(std::int64_t id, std::optional<std::int32_t> exit_code,
                                        std::int64_t duration_ms) = 0;
  // At most `limit` rows of `scope` matching `query` (every row when it is
  // blank), of the family of `shell` when given; newest first.
  virtual Result<std::vector<CommandEntry>> search_commands(std::string_view query,
                                                            const SearchScope& scope,
                                                            std::int64_t limit,
                                                            std::optional<Shell> shell) = 0;
  virtual Result<void> clear_commands() = 0;
  // The reader that lets a search run without this store's lock; none: search
  // through search_commands under the lock.
  virtual std::shared_ptr<HistoryReader> reader() { return nullptr; }
  // Where the damaged file found on opening was moved, the first time asked.
  virtual std::optional<std::filesystem::path> take_damaged_copy() { return std::nullopt; }
};

// The one history connection, shared by the interceptor, the history
// commands and the suggestions; one store operation at a time.
using HistoryConnection = runtime::Guarded<std::unique_ptr<HistoryStore>>;

}  // namespace quorvane::command_history
