/*
 * Feeds CommandInterceptor hand-made terminal input and output and checks the history rows that
 * come out. A command can be reported by typed input and by shell marks in the output; its row is
 * inserted at the start and completed by the D mark with exit code and duration. The fake store
 * writes into a vector owned by the fixture, and the tests move a fake wall clock by hand.
 */
#include "command_history/interceptor.hpp"

#include <gtest/gtest.h>

#include "marks.hpp"

namespace quorvane::command_history {
namespace {

using namespace std::chrono_literals;

struct Row {
  std::int64_t id;
  std::string command;
  std::optional<std::string> cwd;
  Shell shell;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int64_t> duration_ms;
  bool finalized = false;
};

// Borrows the vector so that tests can still look at the rows after the store has been handed to
// the connection. The vector must outlive the store.
class FakeStore : public HistoryStore {
 public:
  explicit FakeStore(std::vector<Row>* rows) : rows_(rows) {}
  Result<std::int64_t> insert_command(std::string_view command, const std::optional<std::string>& cwd,
                                      std::string_view, std::string_view, Shell shell, runtime::UtcTime) override {
    rows_->push_back(Row{static_cast<std::int64_t>(rows_->size() + 1), std::string(command), cwd, shell, {}, {}});
    return rows_->back().id;
  }
  Result<void> finalize_command(std::int64_t id, std::optional<std::int32_t> code, std::int64_t ms) override {
    // Ids are the row's position plus one and rows are never removed, so id - 1 finds the row.
    // at() throws on an unknown id.
    auto& r = rows_->at(static_cast<std::size_t>(id - 1));
    r.exit_code = code;
    r.duration_ms = ms;
    r.finalized = true;
    return {};
  }
  Result<std::vector<CommandEntry>> search_commands(std::string_view, const SearchScope&, std::int64_t,
                                                    std::optional<Shell>) override {
    return std::vector<CommandEntry>{};
  }
  Result<void> clear_commands() override { return {}; }

 private:
  std::vector<Row>* rows_;
};

// The clock is handed over as the address of get, with no object attached, so the time has to be
// static. Every test shares it, and the fixture constructor resets it.
struct FakeUtc {
  static inline runtime::UtcTime now{};
  static runtime::UtcTime get() { return now; }
};

class InterceptorTest : public ::testing::Test {
 protected:
  InterceptorTest()
      : interceptor_(std::make_shared<HistoryConnection>(std::make_unique<FakeStore>(&rows_)), true,
                     Clock{&FakeUtc::get, &std::chrono::steady_clock::now}) {
    FakeUtc::now = runtime::UtcTime(std::chrono::sys_days{std::chrono::year(2025) / 1 / 1});
    interceptor_.register_pane("w1", "p1", Shell::kPwsh, "/home/u");
  }
  // One command at a marked prompt: typed, then echoed between B and C.
  void run_marked(const std::string& command, int code) {
    // A opens the prompt, B ends it, C starts the command's output and D ends it with the exit
    // code.
    interceptor_.feed_output("p1", mark("A") + "$ " + mark("B"));
    interceptor_.feed_input("p1", command + "\r");
    interceptor_.feed_output("p1", command + "\r\n" + mark("C"));
    // Moves the wall clock only, while the steady clock stays real. The expected 1500 ms therefore
    // shows that durations come from wall time.
    FakeUtc::now += 1500ms;
    interceptor_.feed_output("p1", "out\r\n" + mark("D;" + std::to_string(code)));
  }

  // Declared before the interceptor so that it is built first and destroyed last; the store inside
  // holds a pointer to it.
  std::vector<Row> rows_;
  CommandInterceptor interceptor_;
};

TEST_F(InterceptorTest, TypedAndMarkedReportsOfOneCommandGiveOneRow) {
  run_marked("make test", 2);
  // Typing and echo both report "make test", so without matching the two there would be a second
  // row.
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].command, "make test");
  EXPECT_EQ(rows_[0].cwd, "/home/u");
  EXPECT_EQ(rows_[0].exit_code, 2);
  EXPECT_EQ(rows_[0].duration_ms, 1500);
}

TEST_F(InterceptorTest, SensitiveCommandsAreNeverInserted) {
  // One command assigns a token and the other starts with a space. Both are dropped before
  // insertion, so the text does not reach the store even briefly.
  run_marked("export GITHUB_TOKEN=abc", 0);
  run_marked(" ls", 0);
  EXPECT_TRUE(rows_.empty());
}

TEST_F(InterceptorTest, FolderChangesReachLaterRows) {
  interceptor_.set_pane_cwd("p1", "/srv");
  run_marked("ls", 0);
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].cwd, "/srv");
}

TEST_F(InterceptorTest, NestedShellsSwitchTheFamilyUntilExit) {
  // A command that starts a nested shell is recorded under the outer family, and the switch
  // applies from the next one. In the same way "exit" is still a WSL row, and "dir" after it is
  // PowerShell again.
  run_marked("wsl", 0);
  run_marked("ls", 0);
  run_marked("exit", 0);
  run_marked("dir", 0);
  run_marked("Ubuntu.exe", 0);
  run_marked("pwd", 0);
  ASSERT_EQ(rows_.size(), 6u);
  EXPECT_EQ(rows_[0].shell, Shell::kPwsh);  // the row keeps the family it started in
  EXPECT_EQ(rows_[1].shell, Shell::kWsl);
  EXPECT_EQ(rows_[2].shell, Shell::kWsl);
  EXPECT_EQ(rows_[3].shell, Shell::kPwsh);
  EXPECT_EQ(rows_[5].shell, Shell::kWsl);
  EXPECT_EQ(interceptor_.pane_shell("p1"), Shell::kWsl);

  interceptor_.register_pane("w1", "p2", Shell::kPwsh, std::nullopt);
  interceptor_.feed_input("p2", "WSL.EXE\r");  // ".exe" is removed only in lower case
  EXPECT_EQ(interceptor_.pane_shell("p2"), Shell::kPwsh);
}

TEST_F(InterceptorTest, SwitchOffRecordsNothingAndChangesNothing) {
  interceptor_.set_enabled(false);
  run_marked("ls", 0);
  // This sequence enters the alternate screen. Had it been tracked while recording was off, the
  // line typed later would be taken as input to a full-screen program and give no row.
  interceptor_.feed_output("p1", "\x1b[?1049h");
  EXPECT_TRUE(rows_.empty());
  interceptor_.set_enabled(true);
  interceptor_.feed_input("p1", "ls\r");  // the alternate screen was never seen
  EXPECT_EQ(rows_.size(), 1u);
}

TEST_F(InterceptorTest, FinishBeforeStartGivesZeroDuration) {
  // Typed input alone starts a row, with no prompt marks before it.
  interceptor_.feed_input("p1", "sleep 1\r");
  FakeUtc::now -= 10s;  // the clock went back
  interceptor_.feed_output("p1", mark("D;0"));
  ASSERT_EQ(rows_.size(), 1u);
  // The raw difference would be -10000 ms; it is raised to zero.
  EXPECT_EQ(rows_[0].duration_ms, 0);
}

TEST_F(InterceptorTest, UnknownPanesRecordNothing) {
  interceptor_.feed_input("nope", "ls\r");
  interceptor_.remove_pane("p1");
  interceptor_.feed_input("p1", "ls\r");
  EXPECT_TRUE(rows_.empty());
  // Removing a pane also forgets its shell, so the lookup is empty.
  EXPECT_FALSE(interceptor_.pane_shell("p1"));
}

TEST(Interceptor, WithoutAConnectionCaptureGoesOnQuietly) {
  // The null connection is accepted and input is still processed. Since the shell family follows
  // an inserted row, "wsl" leaves the pane on Bash here.
  CommandInterceptor interceptor(nullptr, true);
  interceptor.register_pane("w", "p", Shell::kBash, std::nullopt);
  interceptor.feed_input("p", "wsl\r");
  EXPECT_EQ(interceptor.pane_shell("p"), Shell::kBash);  // nothing was inserted, nothing switched
}

}  // namespace
}  // namespace quorvane::command_history
