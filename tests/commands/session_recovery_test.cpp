#include "commands/session_recovery.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "json/json.hpp"

namespace quorvane::commands {
namespace {

class SessionRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvane-recovery-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    auto opened = db::Database::open(dir_ / "local.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = db::share(std::move(*opened));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static TabStateInput tab(std::string id, std::int64_t order, std::string panes_json = "[]") {
    return TabStateInput{id,
                         "w1",
                         "Tab " + id,
                         order,
                         R"({"pane":")" + id + R"("})",
                         order == 0,
                         std::move(panes_json)};
  }
  std::vector<db::TabStateRow> rows() {
    auto guard = db_->lock_ignoring_poison();
    return *guard->list_tab_state();
  }
  Result<RestoredState> restore() { return restore_tabs(*db_, err_); }
  Result<void> save(const std::vector<TabStateInput>& tabs) { return save_tabs(*db_, tabs, err_); }

  std::filesystem::path dir_;
  db::SharedDatabase db_;
  std::ostringstream err_;
};

TEST_F(SessionRecoveryTest, RoundTripInTabOrderKeptUntilTheNextSave) {
  ASSERT_TRUE(save({tab("b", 2), tab("c", 0), tab("a", 1, "not json")}));
  EXPECT_EQ(err_.str(), "[session_recovery] Saving 3 tabs\n");
  auto restored = restore();
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->tabs.size(), 3u);
  EXPECT_EQ(restored->tabs[0].tab_id, "c");
  EXPECT_EQ(restored->tabs[1].tab_id, "a");
  EXPECT_EQ(restored->tabs[2].tab_id, "b");
  EXPECT_EQ(restored->tabs[1].panes_json, "not json");
  EXPECT_TRUE(restored->tabs[1].panes.empty());
  EXPECT_EQ(
      json::dump(json::encode(restored->tabs[0])),
      R"({"tab_id":"c","workspace_id":"w1","name":"Tab c","tab_order":0,"layout_json":"{\"pane\":\"c\"}",)"
      R"("panes_json":"[]","is_active":true,"panes":[]})");

  // A start that never saves (a crash, a kill) finds the same tabs again.
  auto again = restore();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tabs.size(), 3u);
  ASSERT_TRUE(save({}));
  auto after_save = restore();
  ASSERT_TRUE(after_save);
  EXPECT_TRUE(after_save->tabs.empty());
}

TEST_F(SessionRecoveryTest, PanesComeFromPanesJson) {
  const auto existing = dir_.string();
  const auto deleted = (dir_ / "deleted").string();
  const std::string panes = R"([{"id":"p1","cwd":5},{"cwd":")" + existing + R"("},"loose",)" +
                            R"({"id":"p2","cwd":")" + deleted +
                            R"(","type":"terminal"},{"id":"p3","cwd":null}])";
  ASSERT_TRUE(save({tab("t", 0, panes), tab("o", 1, R"({"id":"x"})")}));
  err_.str("");
  auto restored = restore();
  ASSERT_TRUE(restored);
  EXPECT_EQ(json::dump(json::encode(restored->tabs[0].panes)),
            R"([{"pane_id":"p1","cwd":null,"cols":80,"rows":24},)"
            R"({"pane_id":"","cwd":")" +
                existing +
                R"(","cols":80,"rows":24},)"
                R"({"pane_id":"","cwd":null,"cols":80,"rows":24},)"
                R"({"pane_id":"p2","cwd":null,"cols":80,"rows":24},)"
                R"({"pane_id":"p3","cwd":null,"cols":80,"rows":24}])");
  EXPECT_TRUE(restored->tabs[1].panes.empty());  // an object is no list of panes
  EXPECT_EQ(err_.str(), "[session_recovery] Saved cwd '" + deleted +
                            "' no longer exists for pane p2, falling back to home directory\n");
}

TEST_F(SessionRecoveryTest, ASaveReplacesTheLastOne) {
  ASSERT_TRUE(save({tab("a", 0), tab("b", 1)}));
  const auto first = rows();
  ASSERT_TRUE(save({tab("c", 0, "[1]"), tab("c", 5, "[2]")}));
  const auto second = rows();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].tab_id, "c");
  EXPECT_EQ(second[0].tab_order, 5);
  EXPECT_EQ(second[0].panes_json, "[2]");
  EXPECT_TRUE(second[0].created_at.ends_with("+00:00")) << second[0].created_at;
  EXPECT_GE(*runtime::parse_rfc3339(second[0].created_at),
            *runtime::parse_rfc3339(first[1].created_at));

  ASSERT_TRUE(save({}));
  EXPECT_TRUE(rows().empty());
}

TEST_F(SessionRecoveryTest, AFailedSaveKeepsThePreviousOne) {
  ASSERT_TRUE(save({tab("a", 0), tab("b", 1)}));
  {
    auto guard = db_->lock_ignoring_poison();
    ASSERT_TRUE(guard->connection().execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON tab_state WHEN NEW.tab_id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
  }
  auto failed = save({tab("x", 0), tab("bad", 1), tab("y", 2)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "SQLite error: disk is full");
  const auto kept = rows();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].tab_id, "a");
  EXPECT_EQ(kept[1].tab_id, "b");
}

TEST_F(SessionRecoveryTest, APoisonedLockStillSavesButRestoreRefuses) {
  db_->poison();
  ASSERT_TRUE(save({tab("a", 0)}));
  EXPECT_EQ(err_.str(),
            "[save_session_state] DB mutex poisoned, recovering: poisoned lock: another task "
            "failed inside\n"
            "[session_recovery] Saving 1 tabs\n");
  EXPECT_EQ(rows().size(), 1u);
  auto restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().text, "poisoned lock: another task failed inside");
}

TEST_F(SessionRecoveryTest, RestoringDeletesNothing) {
  ASSERT_TRUE(save({tab("a", 0)}));
  {
    auto guard = db_->lock_ignoring_poison();
    ASSERT_TRUE(
        guard->connection().execute_batch("CREATE TRIGGER keep BEFORE DELETE ON tab_state BEGIN "
                                          "SELECT RAISE(ABORT, 'read-only'); END;"));
  }
  auto restored = restore();
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(restored->tabs.size(), 1u);
  EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
}  // namespace quorvane::commands
