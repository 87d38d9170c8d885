/*
 * Covers the embedded migrations and how Database::open brings a file up to date or refuses it.
 * Loading is checked on small made-up lists, then a table of starting states is built with raw
 * connections, opened, and inspected again through a raw connection. Further tests cover the error
 * text, file modes, connection settings and unusable paths. The last one checks that a shared
 * database stays locked out after a holder failed.
 */
#include "db/migrations.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

using testing::count_rows;
using testing::migrate_raw;
using testing::raw_open;
using testing::TempDir;
using F = DbError::MigrationFailure;

// Names SQLite keeps for itself are filtered out, so the lists hold what the migrations made. A
// failed query yields "<error>", which fails the comparison instead of looking like an empty
// schema.
std::vector<std::string> names(sqlite::Connection& conn, const std::string& type) {
  auto v = conn.query_list<std::string>("SELECT name FROM sqlite_master WHERE type = '" + type +
                                            "' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                                        {}, [](const sqlite::Row& r) { return r.text(0); });
  return v ? *v : std::vector<std::string>{"<error>"};
}

TEST(EmbeddedMigrations, AreTheNineteenFoldersInOrder) {
  const auto& all = embedded_migrations();
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all.front().name, "01-init");
  EXPECT_EQ(all.back().name, "19-telemetry");
  std::vector<int> with_down;
  for (const auto& m : all) {
    // The distance from the start of the list plus one must equal the number: the entry at index 0
    // is migration 1. Code that takes the first few entries by count, such as migrate_raw, relies
    // on this.
    EXPECT_EQ(m.number, &m - all.data() + 1);
    if (m.down) with_down.push_back(m.number);
  }
  EXPECT_EQ(with_down, (std::vector<int>{10, 12, 14, 17, 18, 19}));
  // Consent must be asked, never presumed for rows that existed before.
  EXPECT_EQ(std::string(all.back().up).find("UPDATE"), std::string::npos);
}

TEST(EmbeddedMigrations, LoadingRefusesADefectiveDirectory) {
  // A null error marks the list that must load. A gap and a repeated number give the same kind of
  // message, since both differ from the next number expected.
  const std::pair<std::vector<MigrationFile>, const char*> cases[] = {
      {{{"01-a", "", {}}, {"02-b", "", {}}}, nullptr},
      {{{"01-a", "", {}}, {"03-c", "", {}}}, "migration 2 expected, found 03-c"},
      {{{"01-a", "", {}}, {"01-b", "", {}}}, "migration 2 expected, found 01-b"},
      {{{"02-a", "", {}}}, "migration 1 expected, found 02-a"},
      {{{"init", "", {}}}, "folder name without number and name: init"},
      {{{"x1-a", "", {}}}, "folder name without a number: x1-a"},
      {{}, "no migrations"},
  };
  for (const auto& [files, error] : cases) {
    auto loaded = load_migrations(files);
    if (error == nullptr)
      EXPECT_TRUE(loaded);
    else
      EXPECT_EQ(loaded ? "loaded" : loaded.error(), error);
  }
}

// A file that cannot be opened reads as an empty string, so the case without a file needs no
// special handling.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One starting state of local.db: how to make it, and what opening must do.
struct StartCase {
  const char* what;
  // Runs before opening, with the parent folder already there. Its raw connection is local to the
  // function and so is destroyed before Database::open sees the file.
  std::function<void(const std::filesystem::path&)> make;
  F failure;  // kNone: opening succeeds
  // The user_version expected afterwards. For a refusal it is the version the file started with.
  std::int64_t version_after;
  // Gets a raw connection, after the handle under test has been closed.
  std::function<void(sqlite::Connection&)> check;
};

void no_file(const std::filesystem::path&) {}

const StartCase kStartCases[] = {
    {"no file", no_file, F::kNone, 19,
     [](sqlite::Connection& c) {
       EXPECT_EQ(names(c, "table"),
                 (std::vector<std::string>{
                     "auth_tokens", "chat_messages", "chat_sessions", "device_metadata",
                     "editor_state", "keybindings", "mcp_servers", "project_settings", "projects",
                     "settings", "tab_state", "terminal_sessions", "workspaces"}));
       EXPECT_EQ(names(c, "index"),
                 (std::vector<std::string>{
                     "idx_chat_messages_session_created", "idx_chat_messages_status",
                     "project_settings_project_id_idx", "projects_last_opened_at_idx",
                     "projects_main_repo_path_idx", "terminal_sessions_workspace_id_idx",
                     "workspaces_last_opened_at_idx", "workspaces_project_id_idx"}));
       EXPECT_EQ(names(c, "view"), std::vector<std::string>{});
       EXPECT_EQ(names(c, "trigger"), std::vector<std::string>{});
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM pragma_table_info('settings')"), 31);
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM editor_state WHERE id = 1"), 1);
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM settings"), 0);
     }},
    {"version 19 with rows",
     [](const std::filesystem::path& p) {
       auto c = raw_open(p);
       migrate_raw(c, 19);
       // Removing a row that a migration inserts makes a needless second run visible, as the row
       // would come back.
       ASSERT_TRUE(
           c.execute_batch("DELETE FROM editor_state; INSERT INTO keybindings VALUES ('a', 'b')"));
     },
     F::kNone, 19,
     [](sqlite::Connection& c) {
       // Migration 11 would have put the editor row back.
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM editor_state"), 0);
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM keybindings"), 1);
     }},
    {"version 18 with a settings row",
     [](const std::filesystem::path& p) {
       auto c = raw_open(p);
       migrate_raw(c, 18);
       // Only migration 19 is pending here, so the row has to survive it, with the two columns
       // checked below left at NULL.
       ASSERT_TRUE(c.execute_batch("INSERT INTO settings (id, theme) VALUES (1, 'light')"));
     },
     F::kNone, 19,
     [](sqlite::Connection& c) {
       EXPECT_EQ(count_rows(
                     c,
                     "SELECT count(*) FROM settings WHERE theme = 'light' AND anonymous_id IS NULL "
                     "AND telemetry_enabled IS NULL"),
                 1);
     }},
    {"version 20",
     [](const std::filesystem::path& p) {
       auto c = raw_open(p);
       // One version beyond the 19 embedded ones. The single table makes it plain afterwards that
       // no migration ran on the file.
       ASSERT_TRUE(c.execute_batch("CREATE TABLE later (x); PRAGMA user_version = 20"));
     },
     F::kSchemaTooNew, 20,
     [](sqlite::Connection& c) {
       EXPECT_EQ(names(c, "table"), std::vector<std::string>{"later"});
     }},
    {"negative version",
     [](const std::filesystem::path& p) {
       auto c = raw_open(p);
       ASSERT_TRUE(c.execute_batch("PRAGMA user_version = -1"));
     },
     F::kInvalidVersion, -1,
     [](sqlite::Connection& c) { EXPECT_EQ(names(c, "table"), std::vector<std::string>{}); }},
    {"a pending migration fails",
     [](const std::filesystem::path& p) {
       auto c = raw_open(p);
       // Migrations 11 to 19 are pending, and the first of them is made to fail by the table
       // created next.
       migrate_raw(c, 10);
       // Migration 11 creates this table without IF NOT EXISTS.
       ASSERT_TRUE(c.execute_batch("CREATE TABLE editor_state (id INTEGER)"));
     },
     F::kStatementFailed, 10,
     [](sqlite::Connection& c) {
       // The complete schema has auth_tokens, so its absence here shows that the pending
       // migrations left nothing behind.
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM sqlite_master WHERE name = 'auth_tokens'"), 0);
       EXPECT_EQ(
           count_rows(
               c, "SELECT count(*) FROM pragma_table_info('settings') WHERE name = 'sidebar_side'"),
           0);
       // count_rows gives -1 when the query fails, so 0 also proves that the table made by hand is
       // still there and was not filled.
       EXPECT_EQ(count_rows(c, "SELECT count(*) FROM editor_state"), 0);
     }},
};

class OpenFromState : public ::testing::TestWithParam<StartCase> {};

// Each state is built, opened and closed, and only then inspected. Refusals are checked for their
// kind, their reason and the start of their text.
TEST_P(OpenFromState, MigratesOrRefusesAndLeavesTheFileAsItWas) {
  const StartCase& c = GetParam();
  TempDir dir;
  const auto path = dir.path() / "data" / "local.db";
  std::filesystem::create_directories(path.parent_path());
  c.make(path);

  // Taken before opening, as the reference for the byte comparison further down.
  const std::string before = read_file(path);
  auto opened = Database::open(path);
  if (c.failure == F::kNone) {
    ASSERT_TRUE(opened) << opened.error().display();
  } else {
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), DbError::Kind::kMigration);
    EXPECT_EQ(opened.error().migration_failure(), c.failure) << opened.error().display();
    EXPECT_EQ(opened.error().schema_too_new(), c.failure == F::kSchemaTooNew);
    EXPECT_TRUE(opened.error().display().starts_with("Migration error: "))
        << opened.error().display();
  }
  // Must come before the file is read: while a connection is open, recent changes may sit in the
  // write-ahead log and not in the main file.
  opened = tl::unexpected(DbError::io("closed"));  // closes the connection
  // Worked out before raw_open, so that the inspecting connection cannot affect the answer. A
  // successful open must change the file even at version 19, where no migration is pending,
  // because switching to write-ahead logging is recorded in the file header.
  const bool untouched =
      read_file(path) == before && !std::filesystem::exists(path.string() + "-wal");

  auto conn = raw_open(path);
  // The fallback of -99 keeps a failed read apart from the real version -1 in the table.
  EXPECT_EQ(user_version(conn).value_or(-99), c.version_after);
  c.check(conn);
  // A refused file is left exactly as it was, so the build that wrote it
  // still finds it intact.
  EXPECT_EQ(untouched, c.failure != F::kNone);
}

INSTANTIATE_TEST_SUITE_P(StartingStates, OpenFromState, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "no file" becomes "no_file". Two texts that differ only in
                           // punctuation would collide.
                           std::string n = info.param.what;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Migrate, NamesTheFailingScript) {
  TempDir dir;
  auto conn = raw_open(dir.path() / "x.db");
  // At version 10 the next script is migration 11, which clashes with the table made below.
  migrate_raw(conn, 10);
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE editor_state (id INTEGER)"));
  auto r = migrate(conn, embedded_migrations());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Migration error: 11-editor-state/up.sql: table editor_state already exists");
  // The failed run must have ended its own transaction, or later statements on this connection
  // would silently join it.
  EXPECT_FALSE(conn.in_transaction());
}

TEST(Migrate, RunsOnlyWhatIsPending) {
  TempDir dir;
  auto conn = raw_open(dir.path() / "x.db");
  // The result is the number of migrations applied: 19 on a new file, then 0. The fallback of -1
  // matches neither.
  EXPECT_EQ(migrate(conn, embedded_migrations()).value_or(-1), 19);
  EXPECT_EQ(migrate(conn, embedded_migrations()).value_or(-1), 0);
}

TEST(Open, CreatesAPrivateFolderAndFileWithTheConnectionSettings) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so opening has to create both levels, and each is checked for
  // its mode.
  const auto path = dir.path() / "a" / "b" / "local.db";
  auto db = Database::open(path);
  ASSERT_TRUE(db) << db.error().display();
  struct stat st {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.parent_path().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The write-ahead log holds the same data; it takes the file's mode.
  ASSERT_TRUE(db->set_keybinding("a", "b"));
  // The database is still open here. SQLite normally removes the log when the last connection
  // closes, so a later check would not find it.
  ASSERT_EQ(::stat((path.string() + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto& c = db->connection();
  EXPECT_EQ(count_rows(c, "PRAGMA foreign_keys"), 0);
  auto mode = c.query_row<std::string>("PRAGMA journal_mode", {},
                                       [](const sqlite::Row& r) { return r.text(0); });
  ASSERT_TRUE(mode && *mode);
  EXPECT_EQ(**mode, "wal");
}

TEST(Open, ReportsAFolderItCannotCreateAsIo) {
  TempDir dir;
  // A regular file stands where the parent folder should be, so creating that folder must fail.
  const auto blocker = dir.path() / "file";
  { auto c = raw_open(blocker); }
  auto db = Database::open(blocker / "local.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind(), DbError::Kind::kIo);
  EXPECT_TRUE(db.error().display().starts_with("IO error: ")) << db.error().display();

  // The byte 0xFF never occurs in valid UTF-8. Such a path is reported as an SQLite error, unlike
  // the folder failure above.
  auto bad = Database::open(dir.path() / "\xFF.db");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "SQLite error: Invalid path: " + (dir.path() / "\xFF.db").string());
}

TEST(Open, ForeignKeysAreOffSoTheCascadeNeverFires) {
  TempDir dir;
  auto db = Database::open(dir.path() / "local.db");
  ASSERT_TRUE(db);
  auto& c = db->connection();
  ASSERT_TRUE(
      c.execute_batch("INSERT INTO projects (id, main_repo_path, name, color, last_opened_at, "
                      "created_at) VALUES ('p', '/r', 'n', 'c', 0, 0);"
                      "INSERT INTO workspaces (id, project_id, type, branch, name, tab_order, "
                      "created_at, updated_at, last_opened_at) "
                      "VALUES ('w', 'p', 'branch', 'main', 'w', 0, 0, 0, 0);"
                      "DELETE FROM projects;"));
  // The workspace outlives its project. Code that deletes a project has to remove dependent rows
  // itself.
  EXPECT_EQ(count_rows(c, "SELECT count(*) FROM workspaces"), 1);
}

}  // namespace
}  // namespace quorvane::db

namespace quorvane::db {
namespace {

// Both handles refer to one lock, so a failure under one is seen through the other. The first
// holder leaves its scope normally and the lock stays usable.
TEST(SharedDatabase, OneHandleBehindOneLockThatAFailedHolderPoisons) {
  testing::TempDir dir;
  auto opened = Database::open(dir.path() / "local.db");
  ASSERT_TRUE(opened);
  SharedDatabase db = share(std::move(*opened));
  SharedDatabase copy = db;
  {
    auto g = copy->lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE((*g)->set_keybinding("a", "b"));
  }
  try {
    auto g = db->lock();
    ASSERT_TRUE(g);
    // The guard is destroyed while the exception unwinds, and that is what poisons the lock.
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  // Locking now gives an error instead of access, although the failed holder used the other
  // handle.
  auto g = copy->lock();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().text, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quorvane::db
