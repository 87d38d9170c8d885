/*
 * Checks searching, clearing and switching off the command history through the command functions,
 * over a real SQLite store in a temporary directory. The store goes into a connection, the
 * connection into an interceptor, and the interceptor into the app state that the commands
 * receive. The fixture fills the store with 1200 rows, more than the 1000 a search may return, so
 * that the limit shows. One test wraps the store so that a search can be held open while a pane
 * records.
 */
#include "commands/command_history.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "command_history/interceptor.hpp"
#include "command_history/sqlite_store.hpp"

namespace quorvane::commands {
namespace {

using command_history::SearchScope;
using command_history::Shell;

// Even rows are pwsh and odd ones bash, 600 of each, and they all begin with echo. None comes from
// cmd, the shell of the one registered pane.
class HistoryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run side by side out of each other's
    // directory. The removal clears what an earlier run with the same id left.
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-histcmd-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto store = command_history::SqliteHistoryStore::open(dir_ / "command-history.sqlite");
    ASSERT_TRUE(store);
    // Borrowed for filling the store; ownership moves into the connection once the rows are
    // committed.
    auto* raw = store->get();
    // One transaction: 1200 separate commits cost half a minute of syncs.
    ASSERT_TRUE(raw->connection().execute_batch("BEGIN"));
    for (int i = 0; i < 1200; ++i)
      ASSERT_TRUE(raw->insert_command("echo " + std::to_string(i), "/", "w", "p",
                                      i % 2 ? Shell::kBash : Shell::kPwsh, runtime::utc_now()));
    ASSERT_TRUE(raw->connection().execute_batch("COMMIT"));
    auto connection = std::make_shared<command_history::HistoryConnection>(std::move(*store));
    state_ = app::make_app_state({});
    state_->history = std::make_shared<command_history::CommandInterceptor>(connection, true);
    state_->history->register_pane("w", "cmd-pane", Shell::kCmd, std::nullopt);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A failed search is reported by the EXPECT and then counted as 0, so a test that expects 0 rows
  // still fails on an error.
  std::size_t count(std::uint32_t limit, std::optional<std::string> pane = std::nullopt,
                    std::string query = "") {
    auto r = search_history(query, SearchScope{SearchScope::Global{}}, limit, pane,
                            bridge::Managed(state_));
    EXPECT_TRUE(r) << r.error().text;
    return r ? r->size() : 0;
  }

  std::filesystem::path dir_;
  std::shared_ptr<app::AppState> state_;
};

TEST_F(HistoryCommandsTest, LimitIsClampedToOneThroughAThousand) {
  // 0 is raised to 1; it means neither no rows nor no limit.
  EXPECT_EQ(count(0), 1u);
  EXPECT_EQ(count(7), 7u);
  EXPECT_EQ(count(5000), 1000u);
}

TEST_F(HistoryCommandsTest, PaneShellFamilyFiltersAndUnknownPanesDoNot) {
  // The pane runs cmd yet gets the pwsh rows, because the filter goes by shell family and these
  // two share one. The 600 bash rows drop out.
  EXPECT_EQ(count(1000, "cmd-pane", "echo"), 600u);  // the pwsh rows
  // A pane that was not registered has no shell to filter by, so all 1200 rows match and the limit
  // cuts them to 1000.
  EXPECT_EQ(count(1000, "unknown", "echo"), 1000u);
}

TEST_F(HistoryCommandsTest, ClearEmptiesEveryScopeAndTheSwitchLeavesRowsAlone) {
  ASSERT_TRUE(set_history_enabled(false, bridge::Managed(state_)));
  EXPECT_FALSE(state_->history->enabled());
  EXPECT_EQ(count(10), 10u);  // searching works with recording off
  ASSERT_TRUE(clear_history(bridge::Managed(state_)));
  // Checked with an empty query and then with a text one, so that neither kind of search still
  // finds old rows.
  EXPECT_EQ(count(10), 0u);
  EXPECT_EQ(count(10, std::nullopt, "echo"), 0u);
}

// Without a store a search must not look like an empty history, nor a
// clear like a done one.
TEST(HistoryCommands, WithoutAStoreSearchAndClearSaySo) {
  auto state = app::make_app_state({});
  // The interceptor exists but its connection is null, which the commands must tell apart from an
  // empty store.
  state->history = std::make_shared<command_history::CommandInterceptor>(nullptr, true);
  auto r = search_history("x", SearchScope{SearchScope::Global{}}, 10, std::nullopt,
                          bridge::Managed(state));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kNoHistoryStoreText);
  auto cleared = clear_history(bridge::Managed(state));
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().text, kNoHistoryStoreText);
  // Taking the notice succeeds even without a store, with nothing in it.
  auto notice = take_history_notice(bridge::Managed(state));
  ASSERT_TRUE(notice);
  EXPECT_FALSE(*notice);
}

// The real store behind a reader whose searches wait until the test lets
// them go, as a long search would.
class HeldSearches final : public command_history::HistoryStore {
 public:
  // Signals entered when a search arrives, then blocks until release is set. A promise can be
  // fulfilled once and gives out its future once, so one Reader serves a single search.
  class Reader final : public command_history::HistoryReader {
   public:
    explicit Reader(std::shared_ptr<command_history::HistoryReader> real)
        : real_(std::move(real)) {}
    Result<std::vector<command_history::CommandEntry>> search_commands(
        std::string_view query, const SearchScope& scope, std::int64_t limit,
        std::optional<Shell> shell) override {
      entered.set_value();
      release.get_future().wait();
      return real_->search_commands(query, scope, limit, shell);
    }
    std::promise<void> entered, release;

   private:
    std::shared_ptr<command_history::HistoryReader> real_;
  };

  // real_ is declared before reader_ and so is initialized first, which the initializer of reader_
  // depends on.
  explicit HeldSearches(std::unique_ptr<command_history::SqliteHistoryStore> real)
      : real_(std::move(real)), reader_(std::make_shared<Reader>(real_->reader())) {}
  Result<std::int64_t> insert_command(std::string_view command,
                                      const std::optional<std::string>& cwd,
                                      std::string_view workspace_id, std::string_view pane_id,
                                      Shell shell, runtime::UtcTime started_at) override {
    return real_->insert_command(command, cwd, workspace_id, pane_id, shell, started_at);
  }
  Result<void> finalize_command(std::int64_t id, std::optional<std::int32_t> exit_code,
                                std::int64_t duration_ms) override {
    return real_->finalize_command(id, exit_code, duration_ms);
  }
  Result<std::vector<command_history::CommandEntry>> search_commands(
      std::string_view query, const SearchScope& scope, std::int64_t limit,
      std::optional<Shell> shell) override {
    // Not held: only searches through reader() wait, so the test can search here while the other
    // one is blocked.
    return real_->search_commands(query, scope, limit, shell);
  }
  Result<void> clear_commands() override { return real_->clear_commands(); }
  std::shared_ptr<command_history::HistoryReader> reader() override { return reader_; }

  std::unique_ptr<command_history::SqliteHistoryStore> real_;
  std::shared_ptr<Reader> reader_;
};

TEST_F(HistoryCommandsTest, APaneRecordsWhileASearchIsUnderWay) {
  auto store = command_history::SqliteHistoryStore::open(dir_ / "held" / "command-history.sqlite");
  ASSERT_TRUE(store);
  auto held = std::make_unique<HeldSearches>(std::move(*store));
  // Taken before the store moves into the connection, so that the test keeps a handle on the
  // reader that the command will use.
  auto reader = held->reader_;
  auto connection = std::make_shared<command_history::HistoryConnection>(std::move(held));
  auto state = app::make_app_state({});
  state->history = std::make_shared<command_history::CommandInterceptor>(connection, true);
  state->history->register_pane("w", "p", Shell::kBash, "/src");

  // The async policy gives the search its own thread. A deferred one would not start until get(),
  // and the wait below would never end.
  auto search = std::async(std::launch::async, [&] {
    return search_history("make", SearchScope{SearchScope::Global{}}, 10, std::nullopt,
                          bridge::Managed(state));
  });
  reader->entered.get_future().wait();
  // The search is under way; a command runs and completes in the pane.
  state->history->feed_output("p", "\x1b]133;A\x07$ \x1b]133;B\x07");
  // The OSC 133 marks fed around this line are the shell's: A and B enclose the prompt, C precedes
  // the output, and D;0 ends the command with exit code 0. The typed line belongs between B and C.
  state->history->feed_input("p", "make all\r");
  state->history->feed_output("p", "make all");
  state->history->feed_output("p",
                              "\r\n\x1b]133;C\x07"
                              "done\r\n\x1b]133;D;0\x07");
  {
    // Suggestions search under the store's lock; they do not wait either.
    auto store = connection->lock();
    ASSERT_TRUE(store);
    auto beside =
        (**store)->search_commands("make", SearchScope{SearchScope::Global{}}, 10, std::nullopt);
    ASSERT_TRUE(beside);
    // The row is already stored although the held search has not returned.
    EXPECT_EQ(beside->size(), 1u);
  }
  // Must come before get(), which would otherwise wait for a search that is itself waiting for
  // this.
  reader->release.set_value();
  auto found = search.get();
  ASSERT_TRUE(found) << found.error().text;
  ASSERT_EQ(found->size(), 1u);  // the row is there: recording did not wait
  EXPECT_EQ((*found)[0].command, "make all");
  EXPECT_EQ((*found)[0].exit_code, 0);
}

TEST_F(HistoryCommandsTest, ALongSearchTextIsRefused) {
  // The text is 1 << 20, or 1048576, characters long. The search fails outright and does not
  // shorten it.
  auto r = search_history(std::string(1 << 20, 'x'), SearchScope{SearchScope::Global{}}, 10,
                          std::nullopt, bridge::Managed(state_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, command_history::kQueryTooLongText);
}

}  // namespace
}  // namespace quorvane::commands
