#pragma once
// The command history on disk: command-history.sqlite, one table of
// commands with an external-content FTS5 index kept in step by triggers.
// WAL journal, synchronous NORMAL. No migrations: the schema is created
// with IF NOT EXISTS on every opening.
//
// Errors read "SQLite error: " or "IO error: " followed by the cause.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_history/store.hpp"
#include "db/sqlite.hpp"

namespace quorvane::command_history {

inline constexpr std::int64_t kKeptCommands = 100000;

class SqliteHistoryStore final : public HistoryStore {
 public:
  // Creates the parent folders (0700) and the file (0600) when missing.
  static Result<std::unique_ptr<SqliteHistoryStore>> open(const std::filesystem::path& path);

  // Deletes the oldest rows (by start time, then id) until at most `keep` remain.
  Result<void> prune_commands(std::int64_t keep);

  Result<std::int64_t> insert_command(std::string_view command, const std::optional<std::string>& cwd,
                                      std::string_view workspace_id, std::string_view pane_id, Shell shell,
                                      runtime::UtcTime started_at) override;
  Result<void> finalize_command(std::int64_t id, std::optional<std::int32_t> exit_code,
                                std::int64_t duration_ms) override;
  Result<std::vector<CommandEntry>> search_commands(std::string_view query, const SearchScope& scope,
                                                    std::int64_t limit, std::optional<Shell> shell) override;
  Result<void> clear_commands() override;

  [[nodiscard]] db::sqlite::Connection& connection() { return conn_; }

 private:
  explicit SqliteHistoryStore(db::sqlite::Connection conn) : conn_(std::move(conn)) {}
  db::sqlite::Connection conn_;
};

// The FTS5 query for a search text: each token without " ( ) * :, written
// as a quoted prefix phrase ("git"* "sta"*). Empty when no token is left.
std::string fts_match_query(std::string_view query);

// The SQL condition that keeps rows of the family of `shell` in `column`.
std::string shell_family_clause(std::optional<Shell> shell, std::string_view column);

}  // namespace quorvane::command_history
