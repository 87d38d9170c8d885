/*
 * Drives SessionManager with mock terminals in place of real shells. The fixture supplies the
 * shell, the fallback folders and the spawn function; each spawn records its options and keeps the
 * mock, so a test can end the shell, read what was written or count kills. A session is first
 * created, then inserted, and from there addressed by its pane id. The tests follow it through
 * folder choice, writing, resizing and killing, and check that a killed pane stays listed but
 * refuses further input.
 */
#include "app/session_manager.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "pty/mock_pty.hpp"

namespace quorvane::app {
namespace {

// Hands the manager a handle while the test keeps the mock itself, which
// outlives the kill that frees the handle.
class SharedPty final : public pty::Pty {
 public:
  explicit SharedPty(std::shared_ptr<pty::MockPty> mock) : mock_(std::move(mock)) {}
  const std::string& term_id() const override { return mock_->term_id(); }
  std::optional<std::uint32_t> process_id() const override { return mock_->process_id(); }
  using pty::Pty::write;
  // The using-declaration above is needed because this override would otherwise hide the base
  // class's overloads of the same name.
  pty::PtyResult<void> write(std::span<const std::uint8_t> b, WriteDone done) override {
    return mock_->write(b, std::move(done));
  }
  void end_input() override { mock_->end_input(); }
  pty::PtyResult<void> resize(pty::PtySize s) override { return mock_->resize(s); }
  bool input_hidden() const override { return mock_->input_hidden(); }
  std::unique_ptr<pty::PtyReader> take_reader() override { return mock_->take_reader(); }
  pty::PtyResult<std::uint32_t> wait() override { return mock_->wait(); }
  std::optional<std::uint32_t> try_wait() override { return mock_->try_wait(); }
  pty::PtyResult<void> kill_process_tree() override { return mock_->kill_process_tree(); }

 private:
  // Shared with the fixture, so destroying this handle does not destroy the mock's record of kills
  // and writes.
  std::shared_ptr<pty::MockPty> mock_;
};

// A manager whose shells are MockPty handles the test can reach.
class SessionManagerTest : public ::testing::Test {
 protected:
  // The folder is made fresh under a name built from the process id and test name. The home folder
  // inside it must exist, because the default fallback points there.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-sm-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "home");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds a new manager and replaces the previous one, so a reference from an earlier call is no
  // longer valid. Passing no pid makes the mocks report none.
  SessionManager& manager(std::optional<std::uint32_t> pid = 4242,
                          std::vector<std::string> fallbacks = {}) {
    SessionOptions o;
    o.shell = [] { return std::string("/bin/sh"); };
    // An empty list stands for the default, the home folder. A test that wants no usable folder
    // therefore passes a path that does not exist instead of an empty list.
    if (fallbacks.empty()) fallbacks = {(dir_ / "home").string()};
    // Captured by value, since the manager can call this after the helper has returned.
    o.fallback_dirs = [fallbacks] { return fallbacks; };
    o.spawn = [this,
               pid](const pty::SpawnOptions& opts) -> pty::PtyResult<std::unique_ptr<pty::Pty>> {
      spawned_.push_back(opts);
      auto mock = std::make_shared<pty::MockPty>(opts.size, pid);
      // These plain pointers are for convenience; kept_ owns the mocks and keeps the pointers
      // valid after a kill has freed the manager's handle.
      mocks_.push_back(mock.get());
      kept_.push_back(mock);
      return std::unique_ptr<pty::Pty>(std::make_unique<SharedPty>(mock));
    };
    mgr_ = std::make_unique<SessionManager>(dir_ / "history", std::move(o));
    return *mgr_;
  }

  // Creates a session and hands it to the manager, as two separate steps. The id is copied out
  // first because the session is moved away by the insert.
  std::string start(SessionManager& m, std::optional<std::string> cwd = std::nullopt,
                    std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto s = m.create_session("ws", cols, rows, cwd, std::nullopt);
    EXPECT_TRUE(s) << s.error().text;
    auto id = s->pane_id;
    m.insert(std::move(*s));
    return id;
  }

  std::filesystem::path dir_;
  std::unique_ptr<SessionManager> mgr_;
  std::vector<pty::SpawnOptions> spawned_;
  std::vector<pty::MockPty*> mocks_;
  std::vector<std::shared_ptr<pty::MockPty>> kept_;
};

// A requested folder that exists is used as it is. One that is missing, or none at all, leads to
// the fallback without an error, and the shell is started in the same folder the session reports.
TEST_F(SessionManagerTest, FolderChoice) {
  auto& m = manager();
  const auto home = (dir_ / "home").string();
  struct Case {
    std::optional<std::string> requested;
    std::string chosen;
  } cases[] = {
      {dir_.string(), dir_.string()},
      {(dir_ / "missing").string(), home},
      {std::nullopt, home},
  };
  for (const auto& c : cases) {
    auto s = m.create_session("ws", 80, 24, c.requested, std::nullopt);
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(s->cwd, c.chosen);
    EXPECT_EQ(spawned_.back().cwd, c.chosen);
    // The id has the text form of a random UUID: 36 characters, with the version digit 4 at index
    // 14, just after the second hyphen.
    EXPECT_EQ(s->pane_id.size(), 36u);
    EXPECT_EQ(s->pane_id[14], '4');
  }
}

// The error names the folder that was asked for, not the fallback that failed as well. The empty
// spawn list shows that the check comes before a shell is started.
TEST_F(SessionManagerTest, NoUsableFolderStartsNothing) {
  auto& m = manager(4242, {(dir_ / "gone").string()});
  auto none = m.create_session("ws", 80, 24, std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "Invalid working directory: <none>");
  auto missing = m.create_session("ws", 80, 24, "/no/such", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Invalid working directory: /no/such");
  EXPECT_TRUE(spawned_.empty());
}

TEST(DebugForm, QuotesAndBackslashes) {
  // The text C:\a "b" comes out with its backslash doubled and its quotes escaped, wrapped in
  // Some(...). A missing value gives a bare None, so it cannot be confused with a quoted text.
  EXPECT_EQ(debug_form(std::string("C:\\a \"b\"")), "Some(\"C:\\\\a \\\"b\\\"\")");
  EXPECT_EQ(debug_form(std::nullopt), "None");
}

// The two dimensions are corrected separately: a resize to 0 by 7 becomes 1 by 7 and keeps the
// valid row count.
TEST_F(SessionManagerTest, SizesOfZeroBecomeOne) {
  auto& m = manager();
  const auto id = start(m, std::nullopt, 0, 0);
  EXPECT_EQ(spawned_.back().size, (pty::PtySize{1, 1}));
  ASSERT_TRUE(m.resize_session(id, 0, 7));
  EXPECT_EQ(mocks_.back()->size(), (pty::PtySize{1, 7}));
}

// A second kill, or a kill after the shell ended, must not signal: the pid
// may belong to another program by then.
TEST_F(SessionManagerTest, KillSignalsOnlyALiveShellOnce) {
  auto& m = manager();
  const auto a = start(m);
  auto* mock_a = mocks_.back();
  auto first = m.kill_session(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(mock_a->kills(), 1);
  // The second call succeeds with the code from the first, 0, while the kill count stays at 1.
  auto again = m.kill_session(a);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
  EXPECT_EQ(mock_a->kills(), 1);

  const auto b = start(m);
  auto* mock_b = mocks_.back();
  // The shell ends by itself before the kill, so the kill returns its real code, 3, and sends no
  // signal.
  mock_b->exit(3);
  EXPECT_EQ(*m.kill_session(b), 3);
  EXPECT_EQ(mock_b->kills(), 0);

  auto unknown = m.kill_session("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "Unknown session: nope");
}

// Writes, resizes and the tombstone check are refused with one message, and the pid is no longer
// given out. The entry itself remains: it is listed as not alive, and its folder can still be
// changed. Workspace names are matched with case, so "WS" finds nothing.
TEST_F(SessionManagerTest, KilledPaneIsATombstone) {
  auto& m = manager();
  const auto id = start(m, dir_.string());
  ASSERT_TRUE(m.kill_session(id));
  const std::string tomb = "Session has been killed (tombstoned): " + id;
  const std::uint8_t byte = 'x';
  EXPECT_EQ(m.write_session(id, {&byte, 1}).error().text, tomb);
  EXPECT_EQ(m.resize_session(id, 10, 10).error().text, tomb);
  EXPECT_EQ(m.check_not_tombstoned(id).error().text, tomb);
  EXPECT_FALSE(m.shell_pid(id));
  m.set_cwd(id, "/elsewhere");
  auto listed = m.list("ws");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].is_alive);
  EXPECT_EQ(listed[0].cwd, "/elsewhere");
  EXPECT_TRUE(m.list("WS").empty());
  // The writer was closed with the kill's code.
  std::ifstream meta(dir_ / "history" / "ws" / id / "meta.json");
  std::string text((std::istreambuf_iterator<char>(meta)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"exit_code\": 0"), std::string::npos) << text;
}

TEST_F(SessionManagerTest, WithoutPidNothingIsSignalledOrRecorded) {
  auto& m = manager(std::nullopt);
  const auto id = start(m);
  auto code = m.kill_session(id);
  // There are two layers here: the call itself succeeds, and the exit code inside the result is
  // empty because there was no process to signal.
  ASSERT_TRUE(code);
  EXPECT_FALSE(*code);
  EXPECT_EQ(mocks_.back()->kills(), 0);
}

TEST_F(SessionManagerTest, WritesAndShellPids) {
  auto& m = manager();
  const auto id = start(m);
  const std::string text = "ls\r";
  ASSERT_TRUE(
      m.write_session(id, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  EXPECT_EQ(mocks_.back()->written(), text);
  // An unknown id gets its own message, distinct from the tombstone text of a killed pane.
  EXPECT_EQ(m.write_session("nope", {}).error().text, "Unknown session: nope");
  EXPECT_EQ(m.shell_pid(id), 4242u);
  ASSERT_EQ(m.shell_pids().size(), 1u);
  // The shell ends without a kill. Its pid must disappear from both lookups at once, since the
  // system may give the number to another process.
  mocks_.back()->exit(0);
  EXPECT_FALSE(m.shell_pid(id));
  EXPECT_TRUE(m.shell_pids().empty());
}

}  // namespace
}  // namespace quorvane::app
