#include "command_history/sqlite_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "db/move_aside.hpp"
#include "log/log.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"
#include "search/caseless.hpp"

namespace quorvane::command_history {
namespace {

using db::sqlite::Connection;
using db::sqlite::Param;
using db::sqlite::Row;
using db::sqlite::SqliteError;
using db::sqlite::SqlResult;

constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS commands (
  id INTEGER PRIMARY KEY,
  command TEXT NOT NULL,
  cwd TEXT,
  exit_code INTEGER,
  duration_ms INTEGER,
  workspace_id TEXT NOT NULL,
  pane_id TEXT NOT NULL,
  shell TEXT NOT NULL,
  started_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_commands_workspace_time ON commands(workspace_id, started_at DESC);
CREATE INDEX IF NOT EXISTS idx_commands_datetime ON commands(datetime(started_at), id);
CREATE INDEX IF NOT EXISTS idx_commands_workspace_datetime ON commands(workspace_id, datetime(started_at), id);
CREATE INDEX IF NOT EXISTS idx_commands_folder_datetime
  ON commands(replace(cwd, '\', '/') COLLATE NOCASE, datetime(started_at), id);
CREATE VIRTUAL TABLE IF NOT EXISTS commands_fts USING fts5(
  command, content='commands', content_rowid='id', tokenize='unicode61'
);
CREATE TRIGGER IF NOT EXISTS commands_ai AFTER INSERT ON commands BEGIN
  INSERT INTO commands_fts(rowid, command) VALUES (new.id, new.command);
END;
CREATE TRIGGER IF NOT EXISTS commands_ad AFTER DELETE ON commands BEGIN
  INSERT INTO commands_fts(commands_fts, rowid, command) VALUES ('delete', old.id, old.command);
END;
CREATE TRIGGER IF NOT EXISTS commands_au AFTER UPDATE ON commands BEGIN
  INSERT INTO commands_fts(commands_fts, rowid, command) VALUES ('delete', old.id, old.command);
  INSERT INTO commands_fts(rowid, command) VALUES (new.id, new.command);
END;
CREATE VIRTUAL TABLE IF NOT EXISTS commands_text USING fts5(
  folded, tokenize='trigram case_sensitive 1', detail='none'
);
CREATE TRIGGER IF NOT EXISTS commands_text_ad AFTER DELETE ON commands BEGIN
  DELETE FROM commands_text WHERE rowid = old.id;
END;
CREATE TRIGGER IF NOT EXISTS commands_text_au AFTER UPDATE OF command ON commands BEGIN
  DELETE FROM commands_text WHERE rowid = old.id;
END;
)";

constexpr std::string_view kColumns =
    "SELECT c.id, c.command, c.cwd, c.exit_code, c.duration_ms, c.workspace_id, c.pane_id, "
    "c.shell, c.started_at ";

// Up to this many full-text matches are fetched and sorted; past it the
// time index is walked instead.
constexpr std::int64_t kSortedMatchLimit = 2000;

Error sqlite_error(const SqliteError& e) { return Error("SQLite error: " + e.text); }

template <class T>
Result<T> lift(SqlResult<T> r) {
  if (!r) return tl::unexpected(sqlite_error(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

spdlog::logger& logger() { return log::get("quorvane_lib::command_history::store"); }

// SQLite's primary code for a corrupt file, given to a failed check.
constexpr int kSqliteCorrupt = 11;

bool is_damage(const SqliteError& e) { return SqliteError::is_damage(e.code); }

SqlResult<CommandEntry> decode_entry(const Row& row) {
  CommandEntry e;
  auto id = row.get<std::int64_t>(0);
  auto command = row.get<std::string>(1);
  auto cwd = row.get<std::optional<std::string>>(2);
  auto exit_code = row.get<std::optional<std::int32_t>>(3);
  auto duration = row.get<std::optional<std::int64_t>>(4);
  auto workspace = row.get<std::string>(5);
  auto pane = row.get<std::string>(6);
  auto shell = row.get<std::string>(7);
  auto started = row.get<std::string>(8);
  for (const SqliteError* err :
       {id ? nullptr : &id.error(), command ? nullptr : &command.error(),
        cwd ? nullptr : &cwd.error(), exit_code ? nullptr : &exit_code.error(),
        duration ? nullptr : &duration.error(), workspace ? nullptr : &workspace.error(),
        pane ? nullptr : &pane.error(), shell ? nullptr : &shell.error(),
        started ? nullptr : &started.error()})
    if (err) return tl::unexpected(*err);
  e.id = *id;
  e.command = std::move(*command);
  e.cwd = std::move(*cwd);
  e.exit_code = *exit_code;
  e.duration_ms = *duration;
  e.workspace_id = std::move(*workspace);
  e.pane_id = std::move(*pane);
  e.shell = shell_from_text(*shell);
  // A start time that does not read back is shown as now rather than
  // losing the row.
  e.started_at = runtime::parse_rfc3339(*started).value_or(runtime::utc_now());
  return e;
}

}  // namespace

std::string shell_family_clause(std::optional<Shell> shell, std::string_view column) {
  const std::string c(column);
  if (!shell) return "1 = 1";
  switch (*shell) {
    case Shell::kPwsh:
    case Shell::kCmd:
      return c + " IN ('pwsh', 'cmd')";
    case Shell::kWsl:
      return c + " = 'wsl'";
    case Shell::kBash:
      return c + " = 'bash'";
    case Shell::kOther:
      return c + " = 'other'";
  }
  return "1 = 1";
}

std::string fts_match_query(std::string_view query) {
  const auto separator_at = [&](std::size_t i) -> std::size_t {
    return query[i] == '\0' ? 1 : runtime::white_space_at(query, i);
  };
  std::string out;
  out.reserve(query.size() + query.size() / 2 + 2);
  std::size_t i = 0;
  while (i < query.size()) {
    while (i < query.size()) {
      const std::size_t space = separator_at(i);
      if (space == 0) break;
      i += space;
    }
    const std::size_t term_at = out.size();
    if (!out.empty()) out.push_back(' ');
    out.push_back('"');
    const std::size_t token_at = out.size();
    while (i < query.size() && separator_at(i) == 0) {
      const char c = query[i++];
      if (c != '"' && c != '(' && c != ')' && c != '*' && c != ':') out.push_back(c);
    }
    if (out.size() == token_at) {
      out.resize(term_at);
      continue;
    }
    out += "\"*";
  }
  return out;
}

std::string caseless_part(std::string_view query) {
  const std::string_view text = runtime::trim_white_space(query);
  if (text.empty() || text.find('\0') != std::string_view::npos) return {};
  return search::caseless(text);
}

namespace {

// The scope's condition on `commands c`, with its parameters appended.
std::string scope_clause(const SearchScope& scope, std::vector<Param>& params) {
  if (const auto* w = std::get_if<SearchScope::Workspace>(&scope.value)) {
    params.emplace_back(w->workspace_id);
    return "c.workspace_id = ?";
  }
  if (const auto* d = std::get_if<SearchScope::Directory>(&scope.value)) {
    params.emplace_back(d->cwd);
    return "replace(c.cwd, '\\', '/') = replace(?, '\\', '/') COLLATE NOCASE";
  }
  return "1 = 1";
}

// Numbers the placeholders in order: ?1, ?2, ...
std::string number_placeholders(std::string_view sql) {
  std::string numbered;
  int n = 0;
  for (char ch : sql) {
    numbered.push_back(ch);
    if (ch == '?') numbered += std::to_string(++n);
  }
  return numbered;
}

constexpr std::string_view kNewestFirst = "\nORDER BY datetime(c.started_at) DESC, c.id DESC";

// The ways a row matches, each a condition on a rowid with the search's
// text as its one parameter: by its words (full-text), or by holding the
// part, found through the trigram index or, where the index cannot serve
// the part, by a scan of the caseless forms.
constexpr std::string_view kWordsMatch =
    "SELECT rowid FROM commands_fts WHERE commands_fts MATCH ?";
constexpr std::string_view kPartIndexed = "SELECT rowid FROM commands_text WHERE folded GLOB ?";
constexpr std::string_view kPartScanned =
    "SELECT id AS rowid FROM commands_text_content WHERE instr(c0, ?) > 0";

// Whether the trigram index finds `part` (as "*part*"). It needs three
// characters, and SQLite 3.40 finds nothing for a run of three bytes or
// more that holds fewer; the GLOB characters would need escaping into
// such runs, so a part holding one is scanned too.
bool index_serves(std::string_view part) {
  std::size_t characters = 0;
  for (char c : part) {
    if (c == '*' || c == '?' || c == '[') return false;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters >= 3;
}

// One way's matches, highest rowid first, read on demand.
class MatchStream {
 public:
  static SqlResult<MatchStream> open(Connection& conn, std::string_view condition,
                                     const std::string& text) {
    std::string sql(condition);
    sql += " ORDER BY rowid DESC";
    auto stmt = conn.prepare(sql);
    if (!stmt) return tl::unexpected(stmt.error());
    const Param params[] = {Param(text)};
    if (auto b = stmt->bind(params); !b) return tl::unexpected(b.error());
    return MatchStream(std::move(*stmt));
  }

  // Reads matches until one below `id` is seen or the stream ends.
  SqlResult<void> read_down_to(std::int64_t id) {
    while (!done_ && (ids_.empty() || ids_.back() >= id))
      if (auto r = read_one(); !r) return r;
    return {};
  }
  // Reads up to `count` matches.
  SqlResult<void> read_count(std::size_t count) {
    while (!done_ && ids_.size() < count)
      if (auto r = read_one(); !r) return r;
    return {};
  }
  // Whether `id` matches; valid once read_down_to(id) returned.
  [[nodiscard]] bool contains(std::int64_t id) const {
    return std::binary_search(ids_.begin(), ids_.end(), id, std::greater<>());
  }
  [[nodiscard]] bool done() const { return done_; }
  // The matches read so far, highest first.
  [[nodiscard]] const std::vector<std::int64_t>& ids() const { return ids_; }

 private:
  explicit MatchStream(db::sqlite::Statement stmt) : stmt_(std::move(stmt)) {}
  SqlResult<void> read_one() {
    auto more = stmt_.step();
    if (!more) return tl::unexpected(more.error());
    if (!*more) {
      done_ = true;
      return {};
    }
    auto rowid = stmt_.row().integer(0);
    if (!rowid) return tl::unexpected(rowid.error());
    ids_.push_back(*rowid);
    return {};
  }
  db::sqlite::Statement stmt_;
  std::vector<std::int64_t> ids_;  // descending, as read
  bool done_ = false;
};

Result<std::vector<CommandEntry>> search_on(Connection& conn_, std::string_view query,
                                            const SearchScope& scope, std::int64_t limit,
                                            std::optional<Shell> shell) {
  // A long text costs the full-text engine far more than it can find.
  if (query.size() > kMaxQueryBytes) return fail(std::string(kQueryTooLongText));
  // A row matches by its words or by holding the text. Punctuation alone
  // (a lone quote, "::") leaves no words but is still a part to find; a
  // query with neither lists the scope like an empty one.
  const std::string match = fts_match_query(query);
  const std::string part = caseless_part(query);
  const bool indexed = !part.empty() && index_serves(part);
  const std::string glob = indexed ? "*" + part + "*" : std::string();
  std::vector<Param> params;
  const std::string in_scope =
      scope_clause(scope, params) + " AND " + shell_family_clause(shell, "c.shell");

  auto list = [&](std::string_view where, std::vector<Param> list_params) {
    std::string sql(kColumns);
    sql += "FROM commands c WHERE ";
    sql += where;
    sql += kNewestFirst;
    sql += " LIMIT ?";
    list_params.emplace_back(limit);
    return lift(
        conn_.query_list<CommandEntry>(number_placeholders(sql), list_params, decode_entry));
  };
  struct Way {
    std::string_view condition;
    const std::string& text;
  };
  std::vector<Way> ways;
  if (!match.empty()) ways.push_back({kWordsMatch, match});
  if (indexed)
    ways.push_back({kPartIndexed, glob});
  else if (!part.empty())
    ways.push_back({kPartScanned, part});
  if (ways.empty()) return list(in_scope, params);

  // Rare text matches few rows: fetch and sort just those. Once one way
  // has many matches the walk below is taken, and the other ways are read
  // only as far as it goes.
  std::vector<MatchStream> streams;
  bool all_read = true;
  for (const Way& way : ways) {
    auto stream = MatchStream::open(conn_, way.condition, way.text);
    if (!stream) return tl::unexpected(sqlite_error(stream.error()));
    if (all_read) {
      if (auto r = stream->read_count(kSortedMatchLimit + 1); !r)
        return tl::unexpected(sqlite_error(r.error()));
      all_read = stream->done();
    }
    streams.push_back(std::move(*stream));
  }
  if (all_read) {
    // The ids already read, rather than each way run again.
    std::set<std::int64_t> ids;
    for (const auto& stream : streams) ids.insert(stream.ids().begin(), stream.ids().end());
    std::string id_list = "[";
    for (std::int64_t id : ids) {
      if (id_list.size() > 1) id_list += ',';
      id_list += std::to_string(id);
    }
    id_list += ']';
    std::vector<Param> rare{Param(id_list)};
    rare.insert(rare.end(), params.begin(), params.end());
    return list("c.id IN (SELECT value FROM json_each(?)) AND " + in_scope, std::move(rare));
  }

  // A common word matches a large share of the store, and sorting all its
  // rows costs as much as a scan. Walk the scope's time index newest first
  // instead, beside each way's matches read highest rowid first: rowids mostly
  // follow time, so both walks stop near the limit. A row that is out of
  // time order only makes the match walk read further down.
  std::string_view index = "idx_commands_datetime";
  if (std::holds_alternative<SearchScope::Workspace>(scope.value))
    index = "idx_commands_workspace_datetime";
  if (std::holds_alternative<SearchScope::Directory>(scope.value))
    index = "idx_commands_folder_datetime";
  auto walk = conn_.prepare(number_placeholders("SELECT c.id FROM commands c INDEXED BY " +
                                                std::string(index) + " WHERE " + in_scope +
                                                std::string(kNewestFirst)));
  if (!walk) return tl::unexpected(sqlite_error(walk.error()));
  if (auto b = walk->bind(params); !b) return tl::unexpected(sqlite_error(b.error()));
  const bool narrow = !std::holds_alternative<SearchScope::Global>(scope.value) || shell;
  std::optional<db::sqlite::Statement> part_check;
  auto part_holds = [&](std::int64_t id) -> SqlResult<bool> {
    if (!part_check) {
      auto stmt =
          conn_.prepare("SELECT 1 FROM commands_text_content WHERE id = ?1 AND instr(c0, ?2) > 0");
      if (!stmt) return tl::unexpected(stmt.error());
      part_check.emplace(std::move(*stmt));
    }
    part_check->reset();
    const Param check_params[] = {Param(id), Param(part)};
    if (auto b = part_check->bind(check_params); !b) return tl::unexpected(b.error());
    return part_check->step();
  };
  std::vector<std::int64_t> found;
  // A negative limit lists everything, as SQLite's LIMIT does.
  while (limit < 0 || std::cmp_less(found.size(), limit)) {
    auto more = walk->step();
    if (!more) return tl::unexpected(sqlite_error(more.error()));
    if (!*more) break;
    auto id = walk->row().integer(0);
    if (!id) return tl::unexpected(sqlite_error(id.error()));
    bool matches = false;
    for (std::size_t w = 0; w < streams.size() && !matches; ++w) {
      // In a narrow scope a part not read whole is tested on the walked row
      // itself: the walk keeps to the scope, while reading the part's
      // matches down to the row reads them all over the store.
      if (narrow && ways[w].condition != kWordsMatch && !streams[w].done()) {
        auto held = part_holds(*id);
        if (!held) return tl::unexpected(sqlite_error(held.error()));
        matches = *held;
        continue;
      }
      if (auto r = streams[w].read_down_to(*id); !r) return tl::unexpected(sqlite_error(r.error()));
      matches = streams[w].contains(*id);
    }
    if (matches) found.push_back(*id);
  }

  // The rows in the walk's order, one lookup by id each; sorting them
  // again by start time in SQL would cost more than the walk.
  // Built by appending: GCC 12 at -O2 falsely warns (-Warray-bounds) on the
  // sum of a moved string and a literal.
  std::string fetch_sql(kColumns);
  fetch_sql += "FROM commands c WHERE c.id = ?1";
  auto fetch = conn_.prepare(fetch_sql);
  if (!fetch) return tl::unexpected(sqlite_error(fetch.error()));
  std::vector<CommandEntry> out;
  out.reserve(found.size());
  for (std::int64_t id : found) {
    fetch->reset();
    const Param fetch_params[] = {Param(id)};
    if (auto b = fetch->bind(fetch_params); !b) return tl::unexpected(sqlite_error(b.error()));
    auto more = fetch->step();
    if (!more) return tl::unexpected(sqlite_error(more.error()));
    if (!*more) continue;  // deleted by another connection since the walk
    auto e = decode_entry(fetch->row());
    if (!e) return tl::unexpected(sqlite_error(e.error()));
    out.push_back(std::move(*e));
  }
  return out;
}

}  // namespace

class SqliteHistoryReader final : public HistoryReader {
 public:
  explicit SqliteHistoryReader(Connection conn) : conn_(std::move(conn)) {}
  Result<std::vector<CommandEntry>> search_commands(std::string_view query,
                                                    const SearchScope& scope, std::int64_t limit,
                                                    std::optional<Shell> shell) override {
    std::lock_guard lock(m_);
    return search_on(conn_, query, scope, limit, shell);
  }

 private:
  std::mutex m_;
  Connection conn_;
};

namespace {

SqlResult<void> insert_folded(Connection& conn, std::int64_t id, std::string_view command) {
  return conn
      .execute("INSERT INTO commands_text(rowid, folded) VALUES (?1, ?2)",
               {Param(id), Param(search::caseless(command))})
      .map([](std::int64_t) {});
}

// Folds the rows that have no caseless form: every row of a store made
// before the form existed, and those an older build or another program
// added since. Triggers keep the forms a subset of the rows, so equal
// counts mean nothing is missing, and the usual opening costs two counts.
SqlResult<void> fold_missing(Connection& conn) {
  auto counts = conn.query_row<bool>(
      "SELECT (SELECT count(*) FROM commands) = (SELECT count(*) FROM commands_text_content)", {},
      [](const Row& row) { return row.flag(0); });
  if (!counts) return tl::unexpected(counts.error());
  if (*counts && **counts) return {};
  auto tx = db::sqlite::Transaction::begin(conn, db::sqlite::Transaction::Mode::kImmediate);
  if (!tx) return tl::unexpected(tx.error());
  // A form whose row is gone (written by hand past the triggers) would
  // keep the counts apart on every opening.
  if (auto r =
          conn.execute("DELETE FROM commands_text WHERE rowid NOT IN (SELECT id FROM commands)");
      !r)
    return tl::unexpected(r.error());
  std::vector<std::pair<std::int64_t, std::string>> missing;
  auto read = conn.for_each_row(
      "SELECT id, command FROM commands c WHERE NOT EXISTS "
      "(SELECT 1 FROM commands_text_content t WHERE t.id = c.id)",
      {}, [&](const Row& row) -> SqlResult<void> {
        auto id = row.integer(0);
        if (!id) return tl::unexpected(id.error());
        auto command = row.text(1);
        if (!command) return tl::unexpected(command.error());
        missing.emplace_back(*id, std::move(*command));
        return {};
      });
  if (!read) return read;
  for (const auto& [id, command] : missing)
    if (auto r = insert_folded(conn, id, command); !r) return r;
  if (!missing.empty())
    logger().info("command_history: {} command(s) indexed for part-of-text search", missing.size());
  return tx->commit();
}

// A connection to `path` set up for the store: waits for other programs'
// locks, write-ahead log.
SqlResult<Connection> connect(const std::filesystem::path& path) {
  auto conn =
      Connection::open(path, Connection::kReadWrite | Connection::kCreate | Connection::kNoMutex);
  if (!conn) return conn;
  conn->set_busy_timeout(kHistoryBusyTimeoutMs);
  if (auto r = conn->execute_batch("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"); !r)
    return tl::unexpected(r.error());
  return conn;
}

// The store's connection with its schema in place and its pages readable.
// A damaged file gives an error for which is_damage() holds.
SqlResult<Connection> open_checked(const std::filesystem::path& path) {
  auto conn = connect(path);
  if (!conn) return conn;
  if (auto r = conn->execute_batch(kSchema); !r) return tl::unexpected(r.error());
  // Reads every page once, so a file cut short is found now and not by the
  // first command that reaches its missing part.
  std::string verdict;
  auto checked =
      conn->for_each_row("PRAGMA quick_check(1)", {}, [&](const Row& row) -> SqlResult<void> {
        auto text = row.get<std::string>(0);
        if (!text) return tl::unexpected(text.error());
        verdict = std::move(*text);
        return {};
      });
  if (!checked) return tl::unexpected(checked.error());
  if (verdict != "ok") return tl::unexpected(SqliteError{kSqliteCorrupt, verdict});
  // Without the forms, searches still find words; parts of words wait
  // for an opening that can write.
  if (auto r = fold_missing(*conn); !r)
    logger().warn("command_history: could not index commands for part-of-text search: {}",
                  r.error().text);
  return conn;
}

}  // namespace

Result<std::unique_ptr<SqliteHistoryStore>> SqliteHistoryStore::open(
    const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    const bool created = std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail("IO error: " + ec.message());
    if (created) ::chmod(path.parent_path().c_str(), 0700);
  }
  bool existed = std::filesystem::exists(path);
  std::optional<std::filesystem::path> damaged_copy;
  auto conn = open_checked(path);
  if (!conn && is_damage(conn.error())) {
    const std::string why = conn.error().text;
    conn = tl::unexpected(SqliteError{});  // closes the file before it moves
    auto moved = db::move_damaged_aside(path, runtime::utc_now());
    if (!moved) return tl::unexpected(moved.error());
    logger().warn("command_history: the store was damaged ({}); moved to {}, starting a new one",
                  why, moved->string());
    damaged_copy = std::move(*moved);
    existed = false;
    conn = open_checked(path);
  }
  if (!conn) return tl::unexpected(sqlite_error(conn.error()));
  if (!existed) ::chmod(path.c_str(), 0600);
  auto reader = connect(path);
  if (!reader) return tl::unexpected(sqlite_error(reader.error()));
  std::unique_ptr<SqliteHistoryStore> store(new SqliteHistoryStore(
      std::move(*conn), std::make_shared<SqliteHistoryReader>(std::move(*reader))));
  store->damaged_copy_ = std::move(damaged_copy);
  return store;
}

SqliteHistoryStore::~SqliteHistoryStore() {
  (void)flush_queue();  // a last chance for what the file refused
  if (!queued_.empty())
    logger().warn("command_history: {} recorded command(s) could not be written", queued_.size());
}

std::shared_ptr<HistoryReader> SqliteHistoryStore::reader() { return reader_; }

std::optional<std::filesystem::path> SqliteHistoryStore::take_damaged_copy() {
  return std::exchange(damaged_copy_, std::nullopt);
}

Result<void> SqliteHistoryStore::prune_commands(std::int64_t keep) {
  return lift(conn_
                  .execute("DELETE FROM commands WHERE id IN ("
                           "SELECT id FROM commands ORDER BY datetime(started_at) ASC, id ASC "
                           "LIMIT MAX(0, (SELECT COUNT(*) FROM commands) - ?1))",
                           {Param(keep)})
                  .map([](std::int64_t) {}));
}

Result<std::int64_t> SqliteHistoryStore::write_insert(const QueuedWrite& w) {
  const Param params[] = {Param(w.command),
                          Param(w.cwd),
                          Param(w.workspace_id),
                          Param(w.pane_id),
                          Param(shell_text(w.shell)),
                          Param(w.started_at),
                          w.finished ? Param(w.exit_code) : Param(nullptr),
                          w.finished ? Param(w.duration_ms) : Param(nullptr)};
  // The row and its caseless form go in together or not at all; a
  // savepoint, since a caller may hold a transaction open around it.
  if (auto r = conn_.execute_batch("SAVEPOINT history_insert"); !r)
    return tl::unexpected(sqlite_error(r.error()));
  auto written = [&]() -> Result<std::int64_t> {
    auto r = conn_.query_row<std::int64_t>(
        "INSERT INTO commands (command, cwd, exit_code, duration_ms, workspace_id, pane_id, "
        "shell, started_at) "
        "VALUES (?1, ?2, ?7, ?8, ?3, ?4, ?5, ?6) RETURNING id",
        params, [](const Row& row) { return row.get<std::int64_t>(0); });
    if (!r) return tl::unexpected(sqlite_error(r.error()));
    if (!*r) return fail("SQLite error: the insert returned no row id");
    if (auto f = insert_folded(conn_, **r, w.command); !f)
      return tl::unexpected(sqlite_error(f.error()));
    return **r;
  }();
  if (!written) {
    (void)conn_.execute_batch("ROLLBACK TO history_insert; RELEASE history_insert");
    return written;
  }
  if (auto r = conn_.execute_batch("RELEASE history_insert"); !r) {
    (void)conn_.execute_batch("ROLLBACK TO history_insert; RELEASE history_insert");
    return tl::unexpected(sqlite_error(r.error()));
  }
  return written;
}

Result<void> SqliteHistoryStore::write_finalize(std::int64_t id,
                                                std::optional<std::int32_t> exit_code,
                                                std::int64_t duration_ms) {
  return lift(conn_
                  .execute("UPDATE commands SET exit_code = ?1, duration_ms = ?2 WHERE id = ?3",
                           {Param(exit_code), Param(duration_ms), Param(id)})
                  .map([](std::int64_t) {}));
}

// The log names the cause only: a command's text may hold what the user
// typed by mistake, and the log is no place for it.
void SqliteHistoryStore::keep(QueuedWrite w, const Error& why) {
  if (queued_.size() >= kMaxQueuedWrites) {
    queued_.pop_front();
    logger().warn("command_history: too many writes waiting; the oldest is dropped");
  }
  // Said once while the file refuses, not for every command.
  if (queued_.empty())
    logger().warn("command_history: {} failed, kept to retry: {}",
                  w.insert ? "an insert" : "a completion", why.text);
  queued_.push_back(std::move(w));
}

Result<void> SqliteHistoryStore::flush_queue() {
  if (queued_.empty()) return {};
  const std::size_t kept = queued_.size();
  while (!queued_.empty()) {
    QueuedWrite& w = queued_.front();
    if (w.insert) {
      auto id = write_insert(w);
      if (!id) return tl::unexpected(id.error());
      // Completions queued after it name the row by its stand-in id.
      for (auto& later : queued_)
        if (!later.insert && later.id == w.id) later.id = *id;
    } else if (w.id >= 0) {
      if (auto r = write_finalize(w.id, w.exit_code, w.duration_ms); !r) return r;
    }
    queued_.pop_front();
  }
  logger().info("command_history: {} kept write(s) written", kept);
  return {};
}

Result<std::int64_t> SqliteHistoryStore::insert_command(std::string_view command,
                                                        const std::optional<std::string>& cwd,
                                                        std::string_view workspace_id,
                                                        std::string_view pane_id, Shell shell,
                                                        runtime::UtcTime started_at) {
  QueuedWrite w;
  w.insert = true;
  w.command = std::string(command);
  w.cwd = cwd;
  w.workspace_id = std::string(workspace_id);
  w.pane_id = std::string(pane_id);
  w.shell = shell;
  w.started_at = runtime::format_rfc3339(started_at, runtime::UtcSuffix::kOffset);
  // Rows keep their order: nothing is written past a waiting write.
  auto flushed = flush_queue();
  if (flushed) {
    auto id = write_insert(w);
    if (id) return id;
    flushed = tl::unexpected(id.error());
  }
  w.id = next_queued_id_--;
  const std::int64_t id = w.id;
  keep(std::move(w), flushed.error());
  return id;
}

Result<void> SqliteHistoryStore::finalize_command(std::int64_t id,
                                                  std::optional<std::int32_t> exit_code,
                                                  std::int64_t duration_ms) {
  for (auto& w : queued_) {
    if (w.insert && w.id == id) {
      w.finished = true;
      w.exit_code = exit_code;
      w.duration_ms = duration_ms;
      (void)flush_queue();  // still refused: kept as it is
      return {};
    }
  }
  auto flushed = flush_queue();
  if (flushed) {
    auto r = write_finalize(id, exit_code, duration_ms);
    if (r) return r;
    flushed = r;
  }
  QueuedWrite w;
  w.id = id;
  w.exit_code = exit_code;
  w.duration_ms = duration_ms;
  keep(std::move(w), flushed.error());
  return {};
}

Result<void> SqliteHistoryStore::clear_commands() {
  auto r = lift(conn_.execute("DELETE FROM commands").map([](std::int64_t) {}));
  if (r) queued_.clear();
  return r;
}

// Callers hold the store's lock: this search must not wait for one that
// runs on the reader, or recording would wait with it.
Result<std::vector<CommandEntry>> SqliteHistoryStore::search_commands(std::string_view query,
                                                                      const SearchScope& scope,
                                                                      std::int64_t limit,
                                                                      std::optional<Shell> shell) {
  return search_on(conn_, query, scope, limit, shell);
}

}  // namespace quorvane::command_history
