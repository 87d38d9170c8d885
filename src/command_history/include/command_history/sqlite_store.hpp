#pragma once
// The command history on disk: command-history.sqlite, one table of
// commands with an external-content FTS5 index kept in step by triggers,
// and beside it a trigram index of each command's canonical caseless form
// (search/caseless.hpp), which finds any part of a command: a word inside a
// CJK run, an emoji, "STRASSE" in "Straße". Only this program can fold, so it
// writes that form with each insert; triggers in plain SQL remove it, and
// every opening folds the rows an older build or another program added.
// WAL journal, synchronous NORMAL. No migrations: the schema is created
// with IF NOT EXISTS on every opening.
//
// Errors read "SQLite error: " or "IO error: " followed by the cause.
//
// Another program may use the same file: each connection waits for the
// other's write lock, and a write that still fails is kept in memory and
// written before the next one. Searches run on a second connection of
// their own, so recording never waits for one.

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command_history/store.hpp"
#include "db/sqlite.hpp"

namespace quorvane::command_history {

inline constexpr std::int64_t kKeptCommands = 100000;
// How long a statement waits for another connection's lock.
inline constexpr int kHistoryBusyTimeoutMs = 5000;
// Writes kept while the file refuses them; beyond it the oldest go.
inline constexpr std::size_t kMaxQueuedWrites = 1000;
// The longest search text, in bytes. Typed searches are a few words.
inline constexpr std::size_t kMaxQueryBytes = 4096;
inline constexpr std::string_view kQueryTooLongText =
    "Search text is too long (at most 4096 bytes)";

class SqliteHistoryReader;

class SqliteHistoryStore final : public HistoryStore {
 public:
  // Creates the parent folders (0700) and the file (0600) when missing. A
  // file SQLite finds damaged is moved aside, beside it with the time in its
  // name, and a fresh store is started (see take_damaged_copy).
  static Result<std::unique_ptr<SqliteHistoryStore>> open(const std::filesystem::path& path);
  ~SqliteHistoryStore() override;

  // Deletes the oldest rows (by start time, then id) until at most `keep` remain.
  Result<void> prune_commands(std::int64_t keep);

  Result<std::int64_t> insert_command(std::string_view command,
                                      const std::optional<std::string>& cwd,
                                      std::string_view workspace_id, std::string_view pane_id,
                                      Shell shell, runtime::UtcTime started_at) override;
  Result<void> finalize_command(std::int64_t id, std::optional<std::int32_t> exit_code,
                                std::int64_t duration_ms) override;
  Result<std::vector<CommandEntry>> search_commands(std::string_view query,
                                                    const SearchScope& scope, std::int64_t limit,
                                                    std::optional<Shell> shell) override;
  Result<void> clear_commands() override;
  std::shared_ptr<HistoryReader> reader() override;
  std::optional<std::filesystem::path> take_damaged_copy() override;

  [[nodiscard]] db::sqlite::Connection& connection() { return conn_; }
  // Writes waiting for the file to take them.
  [[nodiscard]] std::size_t queued_writes() const { return queued_.size(); }

 private:
  // A write the file refused. An insert's row id is negative until written.
  struct QueuedWrite {
    bool insert = false;
    std::int64_t id = 0;
    std::string command;
    std::optional<std::string> cwd;
    std::string workspace_id, pane_id;
    Shell shell = Shell::kOther;
    std::string started_at;
    bool finished = false;
    std::optional<std::int32_t> exit_code;
    std::int64_t duration_ms = 0;
  };

  SqliteHistoryStore(db::sqlite::Connection conn, std::shared_ptr<SqliteHistoryReader> reader)
      : conn_(std::move(conn)), reader_(std::move(reader)) {}
  // Writes what is queued, in order, until the first refusal.
  Result<void> flush_queue();
  Result<std::int64_t> write_insert(const QueuedWrite& w);
  Result<void> write_finalize(std::int64_t id, std::optional<std::int32_t> exit_code,
                              std::int64_t duration_ms);
  void keep(QueuedWrite w, const Error& why);

  db::sqlite::Connection conn_;
  std::shared_ptr<SqliteHistoryReader> reader_;
  std::deque<QueuedWrite> queued_;
  std::int64_t next_queued_id_ = -1;
  std::optional<std::filesystem::path> damaged_copy_;
};

// The FTS5 query for a search text: each token (split at white space and
// NUL, which no command holds) without " ( ) * :, written as a quoted prefix
// phrase ("git"* "sta"*). Empty when no token is left. Linear in the text.
std::string fts_match_query(std::string_view query);

// What a search looks for as a part of each command's caseless form: the
// search text trimmed of white space, made `caseless`. Empty when nothing
// is left, or when the text holds NUL, which no command holds.
std::string caseless_part(std::string_view query);

// The SQL condition that keeps rows of the family of `shell` in `column`.
std::string shell_family_clause(std::optional<Shell> shell, std::string_view column);

}  // namespace quorvane::command_history
