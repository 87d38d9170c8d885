#include "command_history/sqlite_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "log_capture.hpp"

namespace quorvane::command_history {
namespace {

using namespace std::chrono;

runtime::UtcTime at(int seconds, int millis = 0) {
  return runtime::UtcTime(sys_days{2025y / June / 1} + std::chrono::seconds(seconds) +
                          milliseconds(millis));
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-history-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto s = SqliteHistoryStore::open(dir_ / "nested" / "command-history.sqlite");
    ASSERT_TRUE(s) << s.error().text;
    store_ = std::move(*s);
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::int64_t add(const std::string& command, std::optional<std::string> cwd,
                   const std::string& workspace, Shell shell, runtime::UtcTime started) {
    auto id = store_->insert_command(command, cwd, workspace, "pane", shell, started);
    EXPECT_TRUE(id) << id.error().text;
    return id ? *id : -1;
  }
  std::vector<std::string> search(std::string_view query, SearchScope scope,
                                  std::int64_t limit = 100,
                                  std::optional<Shell> shell = std::nullopt) {
    auto r = store_->search_commands(query, scope, limit, shell);
    EXPECT_TRUE(r) << r.error().text;
    std::vector<std::string> out;
    if (r)
      for (auto& e : *r) out.push_back(e.command);
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<SqliteHistoryStore> store_;
};

const SearchScope kGlobal{SearchScope::Global{}};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(StoreTest, FileIsPrivateAndReopeningKeepsRows) {
  add("ls", "/", "w", Shell::kBash, at(0));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "nested" / "command-history.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  store_.reset();
  auto again = SqliteHistoryStore::open(dir_ / "nested" / "command-history.sqlite");
  ASSERT_TRUE(again);
  store_ = std::move(*again);
  EXPECT_EQ(search("", kGlobal), std::vector<std::string>{"ls"});
}

TEST_F(StoreTest, NewestFirstWithTiesByHigherId) {
  add("first", "/", "w", Shell::kBash, at(10, 100));
  add("second-same-second", "/", "w", Shell::kBash, at(10, 900));
  add("third-same-second-earlier-fraction", "/", "w", Shell::kBash, at(10, 1));
  add("oldest", "/", "w", Shell::kBash, at(5));
  EXPECT_EQ(search("  ", kGlobal),
            (std::vector<std::string>{"third-same-second-earlier-fraction", "second-same-second",
                                      "first", "oldest"}));
  EXPECT_EQ(search("", kGlobal, 2).size(), 2u);
}

TEST_F(StoreTest, ScopesAndShellFamilies) {
  add("git status", "c:/src", "w1", Shell::kPwsh, at(1));
  add("dir", "C:\\Src", "w2", Shell::kCmd, at(2));
  add("ls", "c:/src/", "w1", Shell::kBash, at(3));
  add("uname", std::nullopt, "w2", Shell::kWsl, at(4));
  struct Case {
    const char* what;
    SearchScope scope;
    std::optional<Shell> shell;
    std::vector<std::string> expected;
  } cases[] = {
      {"global", kGlobal, std::nullopt, {"uname", "ls", "dir", "git status"}},
      {"workspace", {SearchScope::Workspace{"w1"}}, std::nullopt, {"ls", "git status"}},
      {"directory ignores case and separators, not a trailing slash",
       {SearchScope::Directory{"C:\\Src"}},
       std::nullopt,
       {"dir", "git status"}},
      {"a cmd pane sees pwsh rows", kGlobal, Shell::kCmd, {"dir", "git status"}},
      {"a bash pane sees its own family", kGlobal, Shell::kBash, {"ls"}},
      {"other", kGlobal, Shell::kOther, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search("", c.scope, 100, c.shell), c.expected) << c.what;
}

TEST_F(StoreTest, FullTextPrefixTermsAndSpecialCharacters) {
  add("git status", "/", "w", Shell::kBash, at(1));
  add("git stash pop", "/", "w", Shell::kBash, at(2));
  add("grep -r TODO src", "/", "w", Shell::kBash, at(3));
  EXPECT_EQ(fts_match_query("git \"sta"), R"("git"* "sta"*)");
  EXPECT_EQ(fts_match_query("( ) ***"), "");
  // Unicode white space splits and trims like a blank: no-break, ideographic
  // and em spaces; "é" and other letters beyond ASCII stay whole.
  EXPECT_EQ(fts_match_query("\xe3\x80\x80git\xc2\xa0sta\xe2\x80\x83 caf\xc3\xa9\t"),
            "\"git\"* \"sta\"* \"caf\xc3\xa9\"*");
  EXPECT_EQ(search("git\xc2\xa0sta", kGlobal),
            (std::vector<std::string>{"git stash pop", "git status"}));
  EXPECT_EQ(search("\xe3\x80\x80", kGlobal).size(), 3u);
  EXPECT_EQ(search("git \"sta", kGlobal),
            (std::vector<std::string>{"git stash pop", "git status"}));
  EXPECT_EQ(search("GIT STATU", kGlobal), (std::vector<std::string>{"git status"}));
  // A token the tokenizer ignores does not stop the other terms.
  EXPECT_EQ(search("- todo", kGlobal), (std::vector<std::string>{"grep -r TODO src"}));
  // Punctuation alone leaves no words; it is looked for as a part.
  EXPECT_TRUE(search("( )", kGlobal).empty());
  EXPECT_EQ(search(" -r ", kGlobal), (std::vector<std::string>{"grep -r TODO src"}));
  EXPECT_EQ(search("git", {SearchScope::Workspace{"other"}}), std::vector<std::string>{});
}

// Words are what the full-text tokenizer makes of a command, and they miss
// a word inside a CJK run, an emoji, "STRASSE" for "Straße" and text
// written in another normal form; every part of a command is found too, so
// nothing that bash's reverse search (a part, byte for byte) would find is
// missed. The query is data: FTS5 and GLOB syntax in it are plain text.
TEST_F(StoreTest, PartsOfCommandsInEveryScriptAndHostileQueries) {
  const std::vector<std::string> commands = {
      "echo "
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
      "\x88",
      "echo \xF0\x9F\x98\x80 done",
      "cd Stra\xC3\x9F"
      "e",
      "ls cafe\xCC\x81",  // decomposed, as a name from macOS
      "printf '\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3'",
      "cat \xC4\xB0stanbul.txt",
      "git status",
      "echo \"hi\"",
      "ls *.txt",
      "grep -- -x file",
      "x;touch P",
      "echo $(id -u)",
      "NEAR(a b)",
      "command:col",
      "ls file?.md",
  };
  for (std::size_t i = 0; i < commands.size(); ++i)
    add(commands[i], "/", "w", Shell::kBash, at(static_cast<int>(i)));
  const auto newest_first = [&](std::set<std::size_t> which) {
    std::vector<std::string> out;
    for (auto i = commands.size(); i-- > 0;)
      if (which.count(i)) out.push_back(commands[i]);
    return out;
  };
  const struct {
    const char* what;
    std::string query;
    std::set<std::size_t> found;  // indexes into `commands`
  } kCases[] = {
      {"a word inside a CJK run", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", {0}},
      {"two CJK characters", "\xE6\x9C\xAC\xE8\xAA\x9E", {0}},
      {"an emoji", "\xF0\x9F\x98\x80", {1}},
      {"SS for sharp s", "STRASSE", {2}},
      {"composed query, decomposed command", "CAF\xC3\x89", {3}},
      {"final sigma", "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", {4}},
      {"dotted capital I", "\xC4\xB0stanbul", {5}},
      // Folding keeps the dot of a capital I; the words, whose tokenizer
      // drops diacritics, still find it.
      {"plain i", "istanbul.txt", {5}},
      {"plain i as a part", "stanbul.txt", {5}},
      {"dotless i is another letter", "\xC4\xB1stanbul", {}},
      {"inside a word", "tatu", {6}},
      {"parts are whole runs", "atus git", {}},
      {"a lone double quote", "\"", {7}},
      {"a quoted phrase", "\"hi\"", {7}},
      {"a star is a star", "*", {8}},
      {"a question mark is a question mark", "?", {14}},
      {"a bracket is a bracket", "[x]", {9, 10}},  // by the word "x", not as a class
      {"a leading minus", "-x", {9, 10}},          // the word "x" starts both
      {"shell-like text", "x;touch P", {10}},
      {"a command substitution", "$(id", {11}},
      {"NEAR with a parenthesis", "NEAR(", {12}},
      {"a column filter", "command:", {13}},
      {"bytes that are not UTF-8", "\xFF\xFE", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto got = search(c.query, kGlobal);
    EXPECT_EQ(got, newest_first(c.found));
    for (const auto& command : commands) {
      const bool in_result = std::find(got.begin(), got.end(), command) != got.end();
      EXPECT_TRUE(in_result || command.find(c.query) == std::string::npos) << command;
    }
  }
  EXPECT_EQ(search("tatu", {SearchScope::Workspace{"other"}}), std::vector<std::string>{});
  EXPECT_EQ(search("tatu", kGlobal, 100, Shell::kPwsh), std::vector<std::string>{});
}

// A store written before parts were indexed, or by an older build since,
// is indexed when it is opened; rows removed or changed past this program
// (the triggers run in any build, and in the sqlite3 shell) never leave a
// stale part behind, not even for a later row that reuses the id.
TEST_F(StoreTest, RowsFromOlderBuildsAreIndexedAndNoStalePartRemains) {
  const auto path = dir_ / "older" / "command-history.sqlite";
  std::filesystem::create_directories(path.parent_path());
  {
    auto old = db::sqlite::Connection::open(
        path, db::sqlite::Connection::kReadWrite | db::sqlite::Connection::kCreate);
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->execute_batch(R"(
      CREATE TABLE commands (id INTEGER PRIMARY KEY, command TEXT NOT NULL, cwd TEXT,
        exit_code INTEGER, duration_ms INTEGER, workspace_id TEXT NOT NULL,
        pane_id TEXT NOT NULL, shell TEXT NOT NULL, started_at TEXT NOT NULL);
      CREATE VIRTUAL TABLE commands_fts USING fts5(command, content='commands',
        content_rowid='id', tokenize='unicode61');
      CREATE TRIGGER commands_ai AFTER INSERT ON commands BEGIN
        INSERT INTO commands_fts(rowid, command) VALUES (new.id, new.command); END;
      CREATE TRIGGER commands_ad AFTER DELETE ON commands BEGIN
        INSERT INTO commands_fts(commands_fts, rowid, command) VALUES ('delete', old.id, old.command); END;
      CREATE TRIGGER commands_au AFTER UPDATE ON commands BEGIN
        INSERT INTO commands_fts(commands_fts, rowid, command) VALUES ('delete', old.id, old.command);
        INSERT INTO commands_fts(rowid, command) VALUES (new.id, new.command); END;
      INSERT INTO commands (command, workspace_id, pane_id, shell, started_at) VALUES
        ('cd Stra' || char(223) || 'e', 'w', 'p', 'bash', '2025-06-01T00:00:01+00:00'),
        ('git status', 'w', 'p', 'bash', '2025-06-01T00:00:02+00:00');
    )"));
  }
  const auto reopen = [&] {
    store_.reset();
    auto s = SqliteHistoryStore::open(path);
    ASSERT_TRUE(s) << s.error().text;
    store_ = std::move(*s);
  };
  reopen();
  EXPECT_EQ(search("STRASSE", kGlobal), std::vector<std::string>{"cd Stra\xC3\x9F"
                                                                 "e"});
  EXPECT_EQ(search("tatu", kGlobal), std::vector<std::string>{"git status"});

  // Another program that knows nothing of parts: its rows, its delete of the
  // newest row and its change of a command.
  auto other = db::sqlite::Connection::open(path, db::sqlite::Connection::kReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute_batch(R"(
    INSERT INTO commands (command, workspace_id, pane_id, shell, started_at)
      VALUES ('make deploy-ta' || char(223), 'w', 'p', 'bash', '2025-06-01T00:00:03+00:00');
    UPDATE commands SET command = 'ls -la' WHERE command = 'git status';
  )"));
  EXPECT_EQ(search("tatu", kGlobal), std::vector<std::string>{});
  add("echo tatum", "/", "w", Shell::kBash, at(4));
  ASSERT_TRUE(other->execute_batch("DELETE FROM commands WHERE command = 'echo tatum'"));
  add("echo new", "/", "w", Shell::kBash, at(5));  // takes the deleted row's id
  EXPECT_EQ(search("tatu", kGlobal), std::vector<std::string>{});
  reopen();
  EXPECT_EQ(search("TASS", kGlobal), std::vector<std::string>{"make deploy-ta\xC3\x9F"});
  EXPECT_EQ(search("s -l", kGlobal), std::vector<std::string>{"ls -la"});
  EXPECT_EQ(search("tatu", kGlobal), std::vector<std::string>{});
  EXPECT_EQ(search("", kGlobal).size(), 4u);
}

// Many matches take another query shape; its order must be the same:
// newest second first, then the higher id, whatever the insertion order.
TEST_F(StoreTest, CommonWordKeepsTimeOrderWhenInsertedOutOfOrder) {
  auto& conn = store_->connection();
  ASSERT_TRUE(conn.execute_batch("BEGIN"));
  for (int i = 0; i < 2600; ++i)
    add("git log " + std::to_string(i), "/", i % 2 ? "w1" : "w2", Shell::kBash,
        at((i * 7919) % 2600 / 2));
  ASSERT_TRUE(conn.execute_batch("COMMIT"));
  for (const SearchScope& scope : {kGlobal, SearchScope{SearchScope::Workspace{"w1"}}}) {
    auto rows = store_->search_commands("git", scope, 50, std::nullopt);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 50u);
    for (std::size_t i = 1; i < rows->size(); ++i) {
      const auto a = floor<seconds>((*rows)[i - 1].started_at),
                 b = floor<seconds>((*rows)[i].started_at);
      EXPECT_TRUE(a > b || (a == b && (*rows)[i - 1].id > (*rows)[i].id)) << i;
    }
    EXPECT_EQ(floor<seconds>(rows->front().started_at), floor<seconds>(at(1299)));
  }
}

// The search for a word or part that matches thousands of rows takes its
// own road; it must give the same rows in the same order as the plain query
// (words or part), whatever the scope, shell and limit, with start times out
// of id order, ties within a second and start times that do not parse.
TEST_F(StoreTest, ManyMatchesGiveWhatThePlainFullTextQueryGives) {
  // Mostly in id order, several rows per second; every 13th row far back,
  // every 17th far ahead, every 97th with a start time that does not parse.
  ASSERT_TRUE(store_->connection().execute(R"(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999)
    INSERT INTO commands (command, cwd, workspace_id, pane_id, shell, started_at)
    SELECT CASE WHEN i % 401 = 0 THEN 'kubectl get pods'
                ELSE json_extract('["git status","git status -s","git log --oneline","gitk --all",
                                    "git stash","git push origin main","ls -la","make -j8"]',
                                   '$[' || (i * 3 % 8) || ']')
           END || ' ' || i,
           json_extract('["c:/src","C:\\Src","/home/u","/tmp"]', '$[' || (i % 4) || ']'),
           'w' || (i % 3), 'pane',
           json_extract('["bash","pwsh","cmd","wsl"]', '$[' || (i / 2 % 4) || ']'),
           CASE WHEN i % 97 = 0 THEN 'garbage'
                ELSE strftime('%Y-%m-%dT%H:%M:', t) ||
                     printf('%06.3f', (t * 86400 % 60) + (i * 37 % 1000) / 1000.0) || '+00:00'
           END
    FROM (SELECT i, julianday('2025-06-01') + (CASE WHEN i % 17 = 0 THEN 2000 + i * 31 % 500
                                                     WHEN i % 13 = 0 THEN i * 7919 % 1300
                                                     ELSE i / 3 END) / 86400.0 AS t FROM n)
  )"));

  // Rows written past this program get their caseless forms on opening.
  store_.reset();
  auto reopened = SqliteHistoryStore::open(dir_ / "nested" / "command-history.sqlite");
  ASSERT_TRUE(reopened) << reopened.error().text;
  store_ = std::move(*reopened);
  auto& conn = store_->connection();

  struct Scope {
    const char* name;
    SearchScope scope;
    std::string clause;
  } scopes[] = {
      {"global", kGlobal, "1 = 1"},
      {"workspace", {SearchScope::Workspace{"w1"}}, "workspace_id = 'w1'"},
      {"folder", {SearchScope::Directory{"C:/SRC"}}, "lower(replace(cwd, '\\', '/')) = 'c:/src'"},
  };
  // Words and part; part only, few and many, through the index and (under
  // three characters) scanned; words only.
  for (const char* query : {"git", "gitk", "kubectl", "TATU", "IT S", "I", "STA  git"})
    for (const auto& s : scopes)
      for (std::optional<Shell> shell :
           {std::optional<Shell>{}, std::optional{Shell::kBash}, std::optional{Shell::kCmd}})
        for (std::int64_t limit : {1, 50, 1000}) {
          SCOPED_TRACE(std::string(query) + " in " + s.name + " shell " +
                       std::string(shell ? shell_text(*shell) : "any") + " limit " +
                       std::to_string(limit));
          const std::string match = fts_match_query(query), part = caseless_part(query);
          const db::sqlite::Param params[] = {db::sqlite::Param(match), db::sqlite::Param(limit),
                                              db::sqlite::Param(part)};
          auto expected = conn.query_list<std::int64_t>(
              "SELECT id FROM commands WHERE (id IN (SELECT rowid FROM commands_fts WHERE "
              "commands_fts MATCH ?1) OR id IN (SELECT c.id FROM commands c, commands_text_content "
              "t WHERE t.id = c.id AND instr(t.c0, ?3) > 0)) AND " +
                  s.clause + " AND " + shell_family_clause(shell, "shell") +
                  " ORDER BY datetime(started_at) DESC, id DESC LIMIT ?2",
              params, [](const db::sqlite::Row& row) { return row.integer(0); });
          ASSERT_TRUE(expected) << expected.error().text;
          auto rows = store_->search_commands(query, s.scope, limit, shell);
          ASSERT_TRUE(rows) << rows.error().text;
          std::vector<std::int64_t> got;
          for (const auto& e : *rows) got.push_back(e.id);
          EXPECT_EQ(got, *expected);
        }
}

TEST_F(StoreTest, FinalizeAndClearKeepTheIndexInStep) {
  const auto id = add("make", "/", "w", Shell::kBash, at(1));
  ASSERT_TRUE(store_->finalize_command(id, 2, 1500));
  ASSERT_TRUE(store_->finalize_command(id + 100, 0, 1));  // a row that is gone: no error
  auto rows = store_->search_commands("make", kGlobal, 10, std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);  // the update trigger re-indexed the row once
  EXPECT_EQ((*rows)[0].exit_code, 2);
  EXPECT_EQ((*rows)[0].duration_ms, 1500);
  EXPECT_EQ((*rows)[0].started_at, at(1));
  ASSERT_TRUE(store_->clear_commands());
  EXPECT_TRUE(search("make", kGlobal).empty());
  EXPECT_TRUE(search("", kGlobal).empty());
}

TEST_F(StoreTest, PruneKeepsTheNewestAndBreaksTiesByLowerId) {
  for (int i = 0; i < 8; ++i)
    add("cmd" + std::to_string(i), "/", "w", Shell::kBash, at(i < 3 ? 0 : i));
  ASSERT_TRUE(store_->prune_commands(6));
  auto left = search("", kGlobal);
  EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
            (std::set<std::string>{"cmd2", "cmd3", "cmd4", "cmd5", "cmd6", "cmd7"}));
  ASSERT_TRUE(store_->prune_commands(100));
  EXPECT_EQ(search("", kGlobal).size(), 6u);
  EXPECT_EQ(search("cmd0", kGlobal).size(), 0u);  // the index lost the pruned rows too
}

TEST_F(StoreTest, StoredValuesThatDoNotDecode) {
  add("ok", "/", "w", Shell::kBash, at(1));
  auto& conn = store_->connection();
  ASSERT_TRUE(conn.execute("UPDATE commands SET started_at = 'garbage', shell = 'BASH'"));
  auto r = store_->search_commands("", kGlobal, 10, std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].shell, Shell::kOther);  // names compare exactly
  EXPECT_GT((*r)[0].started_at, at(1));     // an unreadable start time reads as now
  ASSERT_TRUE(conn.execute("UPDATE commands SET exit_code = 4294967296"));
  auto bad = store_->search_commands("", kGlobal, 10, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text.rfind("SQLite error: ", 0), 0u) << bad.error().text;
}

// A file SQLite cannot read is kept for whoever wants to look into it, and
// history goes on in a new one instead of staying off for good.
TEST_F(StoreTest, ADamagedFileIsMovedAsideAndAFreshStoreStarts) {
  for (int i = 0; i < 3000; ++i)
    add("git commit -m change-" + std::to_string(i), "/src", "w", Shell::kBash, at(i));
  ASSERT_TRUE(store_->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  store_.reset();
  const std::string whole = read_file(dir_ / "nested" / "command-history.sqlite");
  ASSERT_GT(whole.size(), 100000u);
  std::string garbage;
  for (int i = 0; garbage.size() < 8192; ++i) garbage += "not a database " + std::to_string(i);

  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {{"garbage", garbage}, {"cut in half", whole.substr(0, whole.size() / 2)}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto dir = dir_ / c.name;
    std::filesystem::create_directories(dir);
    const auto path = dir / "command-history.sqlite";
    write_file(path, c.bytes);
    auto store = SqliteHistoryStore::open(path);
    ASSERT_TRUE(store) << store.error().text;
    const auto copy = (*store)->take_damaged_copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parent_path(), dir);
    EXPECT_TRUE(std::regex_match(copy->filename().string(),
                                 std::regex(R"(command-history\.sqlite\.damaged-\d{8}T\d{6}Z)")))
        << *copy;
    EXPECT_EQ(read_file(*copy), c.bytes);
    EXPECT_FALSE((*store)->take_damaged_copy());  // said once
    ASSERT_TRUE((*store)->insert_command("ls", "/", "w", "p", Shell::kBash, at(1)));
    auto rows = (*store)->search_commands("ls", kGlobal, 10, std::nullopt);
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(rows->size(), 1u);
    store->reset();
    auto again = SqliteHistoryStore::open(path);
    ASSERT_TRUE(again);
    EXPECT_FALSE((*again)->take_damaged_copy());
    EXPECT_EQ((*again)->search_commands("", kGlobal, 10, std::nullopt)->size(), 1u);
  }
}

// Only damage moves the file: one that merely cannot be opened stays put.
TEST_F(StoreTest, AFileThatCannotBeOpenedIsNotMoved) {
  const auto path = dir_ / "in-the-way" / "command-history.sqlite";
  std::filesystem::create_directories(path);
  auto store = SqliteHistoryStore::open(path);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text.rfind("SQLite error: ", 0), 0u) << store.error().text;
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

// Another program's write lock is waited for rather than costing the row.
TEST_F(StoreTest, AnotherConnectionsWriteIsWaitedFor) {
  auto other = db::sqlite::Connection::open(dir_ / "nested" / "command-history.sqlite",
                                            db::sqlite::Connection::kReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE; DELETE FROM commands WHERE id < 0;"));
  std::thread commit([&] {
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(other->execute_batch("COMMIT"));
  });
  auto id = store_->insert_command("make", "/", "w", "p", Shell::kBash, at(1));
  commit.join();
  ASSERT_TRUE(id);
  EXPECT_GT(*id, 0);
  EXPECT_EQ(store_->queued_writes(), 0u);
}

// Writes the file refuses wait in order, completions included, and go in
// with the next write it takes; the log says why without the command.
TEST_F(StoreTest, RefusedWritesAreKeptAndWrittenLater) {
  testing::LogCapture log({"quorvane_lib::command_history::store"});
  const auto written = add("before", "/", "w", Shell::kBash, at(1));
  auto& conn = store_->connection();
  ASSERT_TRUE(conn.execute_batch("PRAGMA query_only = ON"));
  auto first = store_->insert_command("echo CANARY-7f3a", "/", "w", "p", Shell::kBash, at(2));
  ASSERT_TRUE(first);
  EXPECT_LT(*first, 0);
  ASSERT_TRUE(store_->finalize_command(*first, 3, 40));
  ASSERT_TRUE(store_->finalize_command(written, 0, 10));
  auto second = store_->insert_command("second", "/", "w", "p", Shell::kBash, at(3));
  ASSERT_TRUE(second);
  EXPECT_EQ(store_->queued_writes(), 3u);
  EXPECT_TRUE(log.contains("kept to retry")) << log.text();
  EXPECT_FALSE(log.contains("CANARY")) << log.text();

  ASSERT_TRUE(conn.execute_batch("PRAGMA query_only = OFF"));
  ASSERT_TRUE(store_->finalize_command(*second, 0, 5));  // flushes, then completes
  EXPECT_EQ(store_->queued_writes(), 0u);
  auto rows = store_->search_commands("", kGlobal, 10, std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].command, "second");
  EXPECT_EQ((*rows)[0].exit_code, 0);
  EXPECT_EQ((*rows)[1].command, "echo CANARY-7f3a");
  EXPECT_EQ((*rows)[1].exit_code, 3);
  EXPECT_EQ((*rows)[1].duration_ms, 40);
  EXPECT_GT((*rows)[1].id, 0);
  EXPECT_EQ((*rows)[2].exit_code, 0);
  EXPECT_EQ((*rows)[2].duration_ms, 10);
  EXPECT_FALSE(log.contains("CANARY")) << log.text();
}

TEST_F(StoreTest, LongAndNulQueries) {
  add("git status", "/", "w", Shell::kBash, at(1));
  add("ls", "/", "w", Shell::kBash, at(2));
  auto huge = store_->search_commands(std::string(1 << 20, 'a'), kGlobal, 10, std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text, kQueryTooLongText);
  std::string longest;
  while (longest.size() + 4 <= kMaxQueryBytes) longest += "git ";
  EXPECT_EQ(search(longest, kGlobal), std::vector<std::string>{"git status"});
  EXPECT_EQ(search(std::string("git\0sta", 7), kGlobal), std::vector<std::string>{"git status"});
  EXPECT_EQ(search(std::string("\0", 1), kGlobal), (std::vector<std::string>{"ls", "git status"}));
}

}  // namespace
}  // namespace quorvane::command_history
