/*
 * Runs start-up against a temporary home and checks which data folder it picks, which files it
 * leaves on disk, what it logs and which errors it returns. A test fills env_, passes env() to
 * setup, then inspects the returned state, the tree under root_ and the log. Migration tests
 * instead plan the moves and hand that list to the runner. Damaged-store tests follow a failure
 * from opening the database, through its classification and question, to what the answer does to
 * the file. Variables must be in env_ before env() is called, because the lookup carries its own
 * copy.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/legacy_migration.hpp"
#include "app/shell_scripts.hpp"
#include "app/store_trouble.hpp"
#include "command_history/interceptor.hpp"
#include "db/database.hpp"
#include "log/log.hpp"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a match with non-empty
// expected text also proves that the file is there.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A temporary home with its own data base folder and a log file that
// records what start-up says.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run side by side apart; clearing the folder
    // next handles one left by an earlier process that had the same id.
    root_ = fs::temp_directory_path() / ("quorvane-setup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    env_["HOME"] = (root_ / "home").string();
    env_["XDG_DATA_HOME"] = (root_ / "xdg").string();
    log::set_console(false);
    ASSERT_TRUE(log::init_file(root_ / "log"));
  }
  void TearDown() override { fs::remove_all(root_); }

  // The returned lookup owns a copy of the map, so later changes to env_ do not reach it. An unset
  // name gives nullopt, which differs from a name set to blanks; the folder tests rely on that
  // difference.
  EnvLookup env() const {
    return [env = env_](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
  }
  // Flushes first so that lines the logger still holds are in the file. The result is the whole
  // log since SetUp, which is why a test that runs setup several times cuts it at a remembered
  // length.
  std::string logged() {
    log::flush();
    return read_file(root_ / "log" / "quorvane.log");
  }
  fs::path default_dir() const { return root_ / "xdg" / "com.quorvane"; }

  fs::path root_;
  std::map<std::string, std::string> env_;
};

// The cases run one after another in the same root_, so folders made by earlier cases are still
// there. When the default folder is used the migration step logs its plan; when another folder is
// used the isolation line is logged instead.
TEST_F(SetupTest, EnvironmentChoosesTheDataFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> quorvane, ambrelatte;
    std::string expected;  // relative to root_, or "default"
    bool warned, migrated;
  } cases[] = {
      {"no variable", std::nullopt, std::nullopt, "default", false, true},
      {"override trimmed", "  {root}/iso  ", std::nullopt, "iso", false, false},
      {"blank override: no override, older variable not read", "   ", "{root}/old", "default", false, true},
      {"older variable alone", std::nullopt, "{root}/old", "old", true, false},
      {"older variable blank: warned, default used", std::nullopt, " ", "default", true, true},
      {"newer wins over older", "{root}/new", "{root}/old", "new", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the first six-character {root} marker with the real path. Blanks around it are
    // kept, so in the trimming case it is setup that has to remove them.
    auto expand = [&](std::string v) {
      if (auto at = v.find("{root}"); at != std::string::npos) v.replace(at, 6, root_.string());
      return v;
    };
    env_.erase("QUORVANE_DATA_DIR");
    env_.erase("AMBRELATTE_DATA_DIR");
    if (c.quorvane) env_["QUORVANE_DATA_DIR"] = expand(*c.quorvane);
    if (c.ambrelatte) env_["AMBRELATTE_DATA_DIR"] = expand(*c.ambrelatte);
    // Only the text after this offset belongs to the current case; without the cut, a warning from
    // an earlier case would satisfy a later one.
    const auto before = logged().size();
    auto r = setup(env());
    ASSERT_TRUE(r) << r.error().message;
    const fs::path expected = c.expected == "default" ? default_dir() : root_ / c.expected;
    EXPECT_EQ(r->data_dir, expected);
    EXPECT_TRUE(fs::exists(expected / "local.db"));
    EXPECT_TRUE(fs::is_directory(default_dir()));  // made in every case
    const auto said = logged().substr(before);
    EXPECT_EQ(said.find("AMBRELATTE_DATA_DIR is deprecated") != std::string::npos, c.warned);
    EXPECT_EQ(said.find("[migration] planned 0 legacy move(s)") != std::string::npos, c.migrated);
    EXPECT_EQ(said.find("[setup] data dir isolated to") != std::string::npos, !c.migrated);
  }
}

TEST_F(SetupTest, FatalFailuresNameWhatCouldNotBeMade) {
  // The data base folder is a file: nothing can be made under it.
  write_file(root_ / "xdg", "not a folder");
  auto r = setup(env());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Failed to create app data directory: ", 0), 0u) << r.error().message;

  // The default folder is made in every case, so it has to become possible again before the
  // failure of the isolated folder can be reached. This time a plain file sits where the
  // override's parent folder should be.
  fs::remove(root_ / "xdg");
  env_["QUORVANE_DATA_DIR"] = (root_ / "home" / ".profile" / "x").string();
  write_file(root_ / "home" / ".profile", "a file");
  r = setup(env());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Failed to create isolated data directory: ", 0), 0u) << r.error().message;

  env_.erase("HOME");
  env_.erase("XDG_DATA_HOME");
  // Without HOME the password database still names a home, so this resolves.
  EXPECT_TRUE(data_home(env()));
}

TEST_F(SetupTest, HistorySwitchAndPruneAtStart) {
  env_["QUORVANE_DATA_DIR"] = (root_ / "data").string();
  {
    // The first start and its lock on the database end with this block, before the second start
    // opens the same file. The lock is declared after the start result, so it is released first.
    auto first = setup(env());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->state->history->enabled());
    auto db = first->state->db->lock();
    ASSERT_TRUE((*db)->update_setting("command_history_enabled", "0"));
  }
  auto second = setup(env());
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->state->history->enabled());
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "terminal-history"));
  EXPECT_EQ(second->state->default_dir, root_ / "home");
}

TEST_F(SetupTest, ScriptsAreWrittenOnlyWhereMissing) {
  const auto dir = root_ / "home" / ".quorvane" / "shell-integration";
  ASSERT_TRUE(setup(env()));
  EXPECT_EQ(read_file(dir / "quorvane.ps1"), kPowerShellScript);
  EXPECT_EQ(read_file(dir / "quorvane.cmd"), kCmdScript);
  EXPECT_EQ(kPowerShellScript.size(), 415u);
  EXPECT_EQ(kCmdScript.size(), 141u);
  EXPECT_EQ(kPowerShellScript.find('\r'), std::string_view::npos);
  EXPECT_TRUE(kCmdScript.ends_with("\r\n@prompt $e]9;9;$P$e\\$P$G\r\n"));

  write_file(dir / "quorvane.ps1", "edited");
  fs::remove(dir / "quorvane.cmd");
  fs::create_directory(dir / "quorvane.cmd");  // a folder of that name counts as there
  // Calls the writer directly, without a whole start. Existence alone decides: the edited script
  // stays, and a folder in the place of the other counts as present until it is removed further
  // down.
  write_shell_integration_scripts(root_ / "home");
  EXPECT_EQ(read_file(dir / "quorvane.ps1"), "edited");
  EXPECT_TRUE(fs::is_directory(dir / "quorvane.cmd"));
  fs::remove(dir / "quorvane.cmd");
  write_shell_integration_scripts(root_ / "home");
  EXPECT_EQ(read_file(dir / "quorvane.cmd"), kCmdScript);
}

// The scripts the program's own panes start with follow its version.
TEST_F(SetupTest, ShellStartScriptsAreRewrittenWhenTheyDiffer) {
  const auto dir = root_ / "home" / ".quorvane" / "shell-integration";
  write_file(dir / "quorvane.bash", "stale");
  ASSERT_TRUE(setup(env()));
  EXPECT_EQ(read_file(dir / "quorvane.bash"), kBashScript);
  EXPECT_EQ(read_file(dir / "quorvane.zsh"), kZshScript);
  EXPECT_EQ(read_file(dir / "quorvane.fish"), kFishScript);
  for (const char* name : {".zshenv", ".zprofile", ".zshrc", ".zlogin"})
    EXPECT_TRUE(fs::is_regular_file(dir / "zsh" / name)) << name;
  EXPECT_TRUE(fs::is_regular_file(dir / "xdg/fish/vendor_conf.d/quorvane.fish"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"quorvane.bash", "quorvane.cmd", "quorvane.fish", "quorvane.ps1",
                                            "quorvane.zsh", "xdg", "zsh"}));  // no temporary file left behind
}

// The migration functions take their folders as arguments, so these tests run without setup, and
// nothing exists under xdg until a test or a move makes it. The first folder is the source of the
// database, the second of the history file and the terminal history.
class LegacyTest : public SetupTest {
 protected:
  fs::path data() { return root_ / "xdg" / "com.quorvane"; }
  fs::path first() { return root_ / "xdg" / "com.ambrelatte"; }
  fs::path second() { return root_ / "xdg" / "ambrelatte" / "data"; }
};

TEST_F(LegacyTest, PlanSkipsMissingSourcesAndNeverTouchesADestination) {
  EXPECT_TRUE(plan_legacy_moves(data(), first(), second()).empty());
  write_file(first() / "local.db", "old db");
  write_file(second() / "command-history.sqlite", "old history");
  write_file(second() / "terminal-history" / "p1" / "scrollback.bin", "bytes");
  write_file(data() / "command-history.sqlite", "already here");
  // Three sources exist, but the destination of the history file is taken, so two moves remain,
  // the database before the terminal history.
  const auto moves = plan_legacy_moves(data(), first(), second());
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].destination, data() / "local.db");
  EXPECT_EQ(moves[1].destination, data() / "terminal-history");
  EXPECT_NE(logged().find("[migration] skipping"), std::string::npos);
  run_legacy_moves(moves);
  EXPECT_EQ(read_file(data() / "local.db"), "old db");  // renamed: the program opens the old data
  EXPECT_FALSE(fs::exists(first() / "local.db"));
  EXPECT_EQ(read_file(data() / "command-history.sqlite"), "already here");
  EXPECT_EQ(read_file(second() / "command-history.sqlite"), "old history");
  EXPECT_EQ(read_file(data() / "terminal-history" / "p1" / "scrollback.bin"), "bytes");
  EXPECT_TRUE(plan_legacy_moves(data(), first(), second()).empty());  // the next start skips
}

// The write-ahead log may hold committed rows: it travels with its database.
TEST_F(LegacyTest, DatabaseTravelsWithItsLog) {
  write_file(first() / "local.db", "db");
  write_file(first() / "local.db-wal", "committed rows");
  // SQLite looks for the log beside the database under the same name plus -wal, so both files have
  // to arrive together under matching names.
  run_legacy_moves(plan_legacy_moves(data(), first(), second()));
  EXPECT_EQ(read_file(data() / "local.db-wal"), "committed rows");
  EXPECT_EQ(read_file(data() / "local.db"), "db");
}

// Across file systems the rename fails and a copy is made; it is complete
// or absent, and the legacy data stays.
TEST_F(LegacyTest, CopyAcrossFileSystemsIsWholeOrNothing) {
  // /dev/shm is normally a memory file system, apart from the one that holds the temporary folder,
  // so a rename between them fails. The log line checked below proves that the copying path really
  // ran.
  const fs::path other = fs::path("/dev/shm") / ("quorvane-legacy-" + std::to_string(::getpid()));
  fs::remove_all(other);
  write_file(other / "command-history.sqlite", "history");
  write_file(other / "command-history.sqlite-wal", "log");
  write_file(other / "terminal-history" / "a" / "meta.json", "{}");
  fs::create_directory_symlink("..", other / "terminal-history" / "a" / "loop");  // a cycle if followed
  run_legacy_moves(plan_legacy_moves(data(), first(), other));
  EXPECT_EQ(read_file(data() / "command-history.sqlite"), "history");
  EXPECT_EQ(read_file(data() / "command-history.sqlite-wal"), "log");
  EXPECT_EQ(read_file(data() / "terminal-history" / "a" / "meta.json"), "{}");
  EXPECT_TRUE(fs::is_symlink(data() / "terminal-history" / "a" / "loop"));
  EXPECT_TRUE(fs::exists(other / "command-history.sqlite"));  // never deleted
  EXPECT_NE(logged().find("[migration] rename failed"), std::string::npos);

  // A copy that cannot finish (a pipe cannot be copied) leaves nothing that
  // counts as migrated, so the next start tries again.
  const auto data2 = root_ / "data2";
  fs::create_directories(data2);
  write_file(other / "broken" / "terminal-history" / "a" / "meta.json", "{}");
  ASSERT_EQ(::mkfifo((other / "broken" / "terminal-history" / "a" / "pipe").c_str(), 0600), 0);
  run_legacy_moves(plan_legacy_moves(data2, first(), other / "broken"));
  // Neither the final name nor the .migrating name may remain: a partial folder under the final
  // name would make the next plan skip this move.
  EXPECT_FALSE(fs::exists(data2 / "terminal-history"));
  EXPECT_FALSE(fs::exists(data2 / "terminal-history.migrating"));
  EXPECT_NE(logged().find("keeping legacy data in place"), std::string::npos);
  EXPECT_EQ(plan_legacy_moves(data2, first(), other / "broken").size(), 1u);
  fs::remove_all(other);
}

std::vector<fs::path> damaged_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("local.db.damaged-", 0) == 0) out.push_back(e.path());
  return out;
}

// A local.db as this build leaves it, its rows all in the main file, in
// the data folder start-up is told to use.
class LocalDbTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    env_["QUORVANE_DATA_DIR"] = data().string();
    {
      auto made = db::Database::open(db());
      ASSERT_TRUE(made) << made.error().display();
      ASSERT_TRUE(made->get_settings());  // writes the settings row
      // The truncating checkpoint copies the rows from the write-ahead log into the main file and
      // empties the log. Without it good_ could lack rows, as only the main file is read.
      ASSERT_TRUE(made->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    fs::remove(db().string() + "-wal");
    fs::remove(db().string() + "-shm");
    good_ = read_file(db());
    // Half of the file must still be over 4096 bytes, far past SQLite's 100-byte header, so the
    // cut-in-half case tests a lost tail and not a lost header.
    ASSERT_GT(good_.size(), 8192u);
  }

  fs::path data() const { return root_ / "data"; }
  fs::path db() const { return data() / "local.db"; }

  std::string good_;
};

std::string newer(std::string bytes) {
  // SQLite keeps the user version as four bytes, highest first, at offset 60, so 0, 0, 0, 99 reads
  // as 99. The string is taken by value, which leaves good_ unchanged for the next row.
  bytes[60] = 0, bytes[61] = 0, bytes[62] = 0, bytes[63] = 99;  // the header's user version
  return bytes;
}

TEST_F(LocalDbTest, WhatOpeningFoundDecidesTheQuestionAndTheFileStaysAsItWas) {
  struct Row {
    const char* what;
    std::function<std::string(const std::string& good)> damage;
    StoreTroubleKind kind;
    bool can_move_aside;
    const char* says;
  } rows[] = {
      {"garbage", [](const std::string&) { return std::string(5000, 'x'); },
       StoreTroubleKind::kDamaged, true, "is damaged: it is not a database Quorvane can read"},
      {"cut in half", [](const std::string& g) { return g.substr(0, g.size() / 2); },
       StoreTroubleKind::kDamaged, true, "is damaged: it is not a database Quorvane can read"},
      {"from a newer build", [](const std::string& g) { return newer(g); },
       StoreTroubleKind::kNewerBuild, true, "was written by a newer version of Quorvane"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row starts again from good_, so damage does not add up. The written bytes are kept to
    // show at the end that a failed opening changed nothing in the file.
    const std::string bytes = row.damage(good_);
    write_file(db(), bytes);
    auto opened = db::Database::open(db());
    ASSERT_FALSE(opened);
    const auto trouble = classify_store_error(db(), opened.error());
    opened = tl::unexpected(db::DbError::io("closed"));  // closes the file
    EXPECT_EQ(trouble.kind, row.kind) << trouble.cause;
    const auto question = store_question(trouble);
    EXPECT_EQ(question.can_move_aside, row.can_move_aside);
    EXPECT_EQ(question.message.rfind("The file " + db().string() + " ", 0), 0u) << question.message;
    EXPECT_NE(question.message.find(row.says), std::string::npos) << question.message;
    EXPECT_NE(question.message.find(trouble.cause), std::string::npos) << question.message;
    EXPECT_EQ(read_file(db()), bytes);
  }
}

// A file of the user's that another account owns (a run with sudo).
TEST_F(LocalDbTest, AFileThatMayNotBeOpenedIsSaidSo) {
  // Permission bits do not stop root. As root the child therefore switches to another user id;
  // otherwise clearing the file's mode is enough to shut out its own owner.
  const bool as_root = ::geteuid() == 0;
  if (!as_root) {
    ASSERT_EQ(::chmod(db().c_str(), 0), 0);
  }
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(data(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // The work is done in a child because giving up root's ids cannot be undone in this process. The
  // child reports by exit code: 3 could not switch, 4 the file opened, 5 wrong kind or wording, 0
  // as expected. It leaves with _exit so that the test framework's clean-up does not run twice.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (as_root && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    auto opened = db::Database::open(db());
    if (opened) ::_exit(4);
    const auto trouble = classify_store_error(db(), opened.error());
    const bool said =
        store_question(trouble).message.find("cannot be read or written") != std::string::npos;
    ::_exit(trouble.kind == StoreTroubleKind::kNoAccess && said ? 0 : 5);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::chmod(db().c_str(), 0600);
  // The mode is put back first: with mode 0 the owner could not read the file either, and the
  // comparison would see an empty string.
  EXPECT_EQ(read_file(db()), good_);
}

TEST(StoreTrouble, AFileInUseIsNeverOfferedToBeMovedAside) {
  // 5 is SQLite's busy code: another connection holds the file, so moving it aside would pull it
  // from under a running program.
  const auto trouble = classify_store_error(
      "/d/local.db", db::DbError::sqlite(db::sqlite::SqliteError{5, "database is locked"}));
  EXPECT_EQ(trouble.kind, StoreTroubleKind::kOther);
  const auto question = store_question(trouble);
  EXPECT_FALSE(question.can_move_aside);
  EXPECT_EQ(question.message,
            "The file /d/local.db cannot be opened (SQLite error: database is locked).");
  EXPECT_EQ(unanswered_store_message(trouble),
            "The file /d/local.db cannot be opened (SQLite error: database is locked). It was left "
            "as it is.");
  // Even an explicit answer to move aside is not obeyed for this kind: the call succeeds with an
  // empty optional.
  auto acted = act_on_store_answer(trouble, StoreAnswer::kMoveAside);
  ASSERT_TRUE(acted);
  EXPECT_EQ(*acted, std::nullopt);
}

TEST_F(LocalDbTest, QuitKeepsTheFileByteForByteMoveAsideStartsAFreshOne) {
  // Sixteen characters that differ from SQLite's header string in the last one, a question mark
  // where a zero byte belongs, then 3000 more bytes: enough to resemble a database and be none.
  const std::string garbage = "SQLite format 3?" + std::string(3000, '\x07');
  write_file(db(), garbage);
  std::vector<StoreTroubleKind> asked;
  auto answer = [&](StoreAnswer a) {
    return [&asked, a](const StoreTrouble& t) {
      asked.push_back(t.kind);
      return a;
    };
  };

  // Nobody to ask, then the answer Quit: the same failure, the file untouched.
  for (const AskAboutStore& ask : {AskAboutStore{}, AskAboutStore(answer(StoreAnswer::kQuit))}) {
    // An empty callback stands for nobody to ask, and it converts to false. The message builder
    // takes that as its second argument, so the advice about a desktop session appears in that
    // round and not after Quit.
    auto r = setup(env(), {}, ask);
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().store);
    EXPECT_EQ(r.error().store->kind, StoreTroubleKind::kDamaged);
    EXPECT_EQ(r.error().exit_code, 1);
    EXPECT_EQ(r.error().message,
              unanswered_store_message(*r.error().store, static_cast<bool>(ask)));
    EXPECT_NE(r.error().message.find("It was left as it is."), std::string::npos);
    // Advice to start where the question can be asked is for nobody who just answered it.
    EXPECT_EQ(r.error().message.find("desktop session") == std::string::npos,
              static_cast<bool>(ask));
    EXPECT_EQ(read_file(db()), garbage);
    EXPECT_TRUE(damaged_copies(data()).empty());
  }
  EXPECT_EQ(asked, std::vector<StoreTroubleKind>{StoreTroubleKind::kDamaged});

  auto r = setup(env(), {}, answer(StoreAnswer::kMoveAside));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(asked.size(), 2u);
  const auto copies = damaged_copies(data());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), garbage);
  EXPECT_NE(logged().find("[setup] local.db moved aside to " + copies[0].string()),
            std::string::npos);
  // The fresh file is a working store.
  auto fresh = r->state->db->lock();
  ASSERT_TRUE(fresh);
  EXPECT_TRUE((*fresh)->get_settings());
}

}  // namespace
}  // namespace quorvane::app
