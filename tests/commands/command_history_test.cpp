#include "commands/command_history.hpp"

#include <gtest/gtest.h>

#include "command_history/interceptor.hpp"
#include "command_history/sqlite_store.hpp"

namespace quorvane::commands {
namespace {

using command_history::SearchScope;
using command_history::Shell;

class HistoryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quorvane-histcmd-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    auto store = command_history::SqliteHistoryStore::open(dir_ / "command-history.sqlite");
    ASSERT_TRUE(store);
    auto* raw = store->get();
    // One transaction: 1200 separate commits cost half a minute of syncs.
    ASSERT_TRUE(raw->connection().execute_batch("BEGIN"));
    for (int i = 0; i < 1200; ++i)
      ASSERT_TRUE(raw->insert_command("echo " + std::to_string(i), "/", "w", "p", i % 2 ? Shell::kBash : Shell::kPwsh,
                                      runtime::utc_now()));
    ASSERT_TRUE(raw->connection().execute_batch("COMMIT"));
    auto connection = std::make_shared<command_history::HistoryConnection>(std::move(*store));
    state_ = app::make_app_state({});
    state_->history = std::make_shared<command_history::CommandInterceptor>(connection, true);
    state_->history->register_pane("w", "cmd-pane", Shell::kCmd, std::nullopt);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::size_t count(std::uint32_t limit, std::optional<std::string> pane = std::nullopt, std::string query = "") {
    auto r = search_history(query, SearchScope{SearchScope::Global{}}, limit, pane, bridge::Managed(state_));
    EXPECT_TRUE(r) << r.error().text;
    return r ? r->size() : 0;
  }

  std::filesystem::path dir_;
  std::shared_ptr<app::AppState> state_;
};

TEST_F(HistoryCommandsTest, LimitIsClampedToOneThroughAThousand) {
  EXPECT_EQ(count(0), 1u);
  EXPECT_EQ(count(7), 7u);
  EXPECT_EQ(count(5000), 1000u);
}

TEST_F(HistoryCommandsTest, PaneShellFamilyFiltersAndUnknownPanesDoNot) {
  EXPECT_EQ(count(1000, "cmd-pane", "echo"), 600u);  // the pwsh rows
  EXPECT_EQ(count(1000, "unknown", "echo"), 1000u);
}

TEST_F(HistoryCommandsTest, ClearEmptiesEveryScopeAndTheSwitchLeavesRowsAlone) {
  ASSERT_TRUE(set_history_enabled(false, bridge::Managed(state_)));
  EXPECT_FALSE(state_->history->enabled());
  EXPECT_EQ(count(10), 10u);  // searching works with recording off
  ASSERT_TRUE(clear_history(bridge::Managed(state_)));
  EXPECT_EQ(count(10), 0u);
  EXPECT_EQ(count(10, std::nullopt, "echo"), 0u);
}

TEST(HistoryCommands, WithoutAStoreNothingFails) {
  auto state = app::make_app_state({});
  state->history = std::make_shared<command_history::CommandInterceptor>(nullptr, true);
  auto r = search_history("x", SearchScope{SearchScope::Global{}}, 10, std::nullopt, bridge::Managed(state));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(clear_history(bridge::Managed(state)));
}

}  // namespace
}  // namespace quorvane::commands
