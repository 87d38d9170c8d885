#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/legacy_migration.hpp"
#include "app/shell_scripts.hpp"
#include "command_history/interceptor.hpp"
#include "log/log.hpp"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;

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

  EnvLookup env() const {
    return [env = env_](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
  }
  std::string logged() {
    log::flush();
    return read_file(root_ / "log" / "quorvane.log");
  }
  fs::path default_dir() const { return root_ / "xdg" / "com.quorvane"; }

  fs::path root_;
  std::map<std::string, std::string> env_;
};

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
    auto expand = [&](std::string v) {
      if (auto at = v.find("{root}"); at != std::string::npos) v.replace(at, 6, root_.string());
      return v;
    };
    env_.erase("QUORVANE_DATA_DIR");
    env_.erase("AMBRELATTE_DATA_DIR");
    if (c.quorvane) env_["QUORVANE_DATA_DIR"] = expand(*c.quorvane);
    if (c.ambrelatte) env_["AMBRELATTE_DATA_DIR"] = expand(*c.ambrelatte);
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
  run_legacy_moves(plan_legacy_moves(data(), first(), second()));
  EXPECT_EQ(read_file(data() / "local.db-wal"), "committed rows");
  EXPECT_EQ(read_file(data() / "local.db"), "db");
}

// Across file systems the rename fails and a copy is made; it is complete
// or absent, and the legacy data stays.
TEST_F(LegacyTest, CopyAcrossFileSystemsIsWholeOrNothing) {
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
  EXPECT_FALSE(fs::exists(data2 / "terminal-history"));
  EXPECT_FALSE(fs::exists(data2 / "terminal-history.migrating"));
  EXPECT_NE(logged().find("keeping legacy data in place"), std::string::npos);
  EXPECT_EQ(plan_legacy_moves(data2, first(), other / "broken").size(), 1u);
  fs::remove_all(other);
}

}  // namespace
}  // namespace quorvane::app
