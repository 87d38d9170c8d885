/*
 * Checks how terminal session rows and tab rows are stored. Small builders make rows that differ
 * just in the fields a test cares about; the tests write them through db() and read them back
 * through db() or, for columns they want to see as stored, through count(). Some tests also change
 * the tables directly through conn(), to set up values or failures the normal calls would not
 * produce. Replacing the tabs touches the sessions table too, and the last two tests pin that both
 * changes take effect or neither does.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

using SessionsTest = testing::DbTest;

// Leaves the alive flag, end time and exit code to the defaults of the row type. The fixed
// started_at keeps rows equal except for pane and directory.
TerminalSessionRow session(std::string pane, std::string cwd = "/home") {
  TerminalSessionRow row;
  row.pane_id = std::move(pane);
  row.workspace_id = "w";
  row.cwd = std::move(cwd);
  row.started_at = "2026-12-15T06:00:00+00:00";
  return row;
}

// Fills the row by position, so the values must follow the declaration order of TabStateRow.
TabStateRow tab(std::string id, std::int64_t order, bool active = false) {
  return {std::move(id),        "w",  "Tab",  order,
          R"({"type":"leaf"})", "[]", active, "2026-12-15T06:00:00+00:00"};
}

// Keeps the order of the rows, so one comparison checks both which tabs are present and how they
// were sorted.
std::vector<std::string> tab_ids(const std::vector<TabStateRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.tab_id);
  return out;
}

TEST_F(SessionsTest, UpsertReplacesAndUpdatesReportMatches) {
  ASSERT_TRUE(db().upsert_terminal_session(session("p1", "/a")));
  ASSERT_TRUE(db().upsert_terminal_session(session("p1", "/b")));
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions WHERE cwd = '/b' AND is_alive = 1 AND "
                  "ended_at IS NULL"),
            1);

  EXPECT_EQ(db().update_session_cwd("p1", "/b").value(), true);  // same value still matches
  // The bool inside the result tells whether a row matched. An unknown pane is a success holding
  // false, not an error.
  EXPECT_EQ(db().update_session_cwd("nobody", "/c").value(), false);

  EXPECT_EQ(db().mark_session_ended("p1", std::nullopt).value(), true);
  // Without an exit code the column stays NULL. The pattern wants date, blank, time, as in
  // "2026-12-15 06:00", which differs from the T form that session() puts in started_at.
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions WHERE is_alive = 0 AND exit_code IS NULL "
                  "AND ended_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:*'"),
            1);
  // Ending a session that has already ended matches again and overwrites the exit code, here from
  // NULL to -1.
  EXPECT_EQ(db().mark_session_ended("p1", -1).value(), true);
  EXPECT_EQ(count("SELECT exit_code FROM terminal_sessions"), -1);
  EXPECT_EQ(db().mark_session_ended("nobody", 0).value(), false);
}

TEST_F(SessionsTest, MarkAllDeadKeepsEarlierEnds) {
  ASSERT_TRUE(db().upsert_terminal_session(session("ended")));
  ASSERT_TRUE(db().upsert_terminal_session(session("alive")));
  ASSERT_TRUE(db().mark_session_ended("ended", 3));
  ASSERT_TRUE(db().mark_all_sessions_dead());
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions WHERE is_alive = 0"), 2);
  EXPECT_EQ(
      count("SELECT count(*) FROM terminal_sessions WHERE pane_id = 'ended' AND exit_code = 3 "
            "AND ended_at IS NOT NULL"),
      1);
  // The sweep clears the alive flag but sets no end time, since nobody saw when this session
  // ended.
  EXPECT_EQ(
      count("SELECT count(*) FROM terminal_sessions WHERE pane_id = 'alive' AND ended_at IS NULL"),
      1);
}

TEST_F(SessionsTest, TabsListByOrderAndReadFlagsAsAnyNonZero) {
  EXPECT_EQ(db().list_tab_state().value(), std::vector<TabStateRow>{});
  // Saved in the order 2, 0, 1, so that a list in insertion order would fail the check.
  ASSERT_TRUE(db().save_tab_state(tab("two", 2)));
  ASSERT_TRUE(db().save_tab_state(tab("zero", 0, true)));
  ASSERT_TRUE(db().save_tab_state(tab("one", 1)));
  auto rows = db().list_tab_state();
  ASSERT_TRUE(rows);
  EXPECT_EQ(tab_ids(*rows), (std::vector<std::string>{"zero", "one", "two"}));
  EXPECT_EQ(rows->at(0), tab("zero", 0, true));

  // Index 1 below is this tab, whose order is 1. The value 5 passes just when any non-zero flag is
  // read as true.
  ASSERT_TRUE(conn().execute("UPDATE tab_state SET is_active = 5 WHERE tab_id = 'one'"));
  EXPECT_TRUE(db().list_tab_state().value().at(1).is_active);

  ASSERT_TRUE(db().save_tab_state(tab("one", 7)));  // same id replaces
  // With order 7 the tab moves from second place to last (0, 2, 7) and is listed once.
  EXPECT_EQ(tab_ids(db().list_tab_state().value()),
            (std::vector<std::string>{"zero", "two", "one"}));
}

TEST_F(SessionsTest, ARowThatDoesNotDecodeFailsTheWholeList) {
  const std::pair<const char*, const char*> cases[] = {
      {"UPDATE tab_state SET tab_id = NULL WHERE tab_id = 'b'",
       "Invalid column type Null at index: 0, name: tab_id"},
      {"UPDATE tab_state SET tab_order = 1.5 WHERE tab_id = 'b'",
       "Invalid column type Real at index: 3, name: tab_order"},
  };
  for (const auto& [corrupt, error] : cases) {
    // Each case starts from the same two rows, because the damage done by the case before would
    // otherwise still be in the table.
    ASSERT_TRUE(db().clear_tab_state());
    ASSERT_TRUE(db().save_tab_state(tab("a", 0)));
    ASSERT_TRUE(db().save_tab_state(tab("b", 1)));
    ASSERT_TRUE(conn().execute(corrupt));
    // Row a can still be read, but the result is an error and not a shorter list.
    auto rows = db().list_tab_state();
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().display(), std::string("SQLite error: ") + error);
  }
}

TEST_F(SessionsTest, ClearRemovesTheTabsOfEveryWorkspace) {
  TabStateRow other = tab("x", 0);
  other.workspace_id = "elsewhere";
  ASSERT_TRUE(db().save_tab_state(tab("a", 0)));
  ASSERT_TRUE(db().save_tab_state(other));
  ASSERT_TRUE(db().clear_tab_state());
  EXPECT_EQ(count("SELECT count(*) FROM tab_state"), 0);
}

TEST_F(SessionsTest, ReplacingTabsIsOneStep) {
  ASSERT_TRUE(db().upsert_terminal_session(session("p")));
  ASSERT_TRUE(db().replace_tab_state({tab("old", 0)}));
  // Passed in as b, a to show that the listing follows tab_order. The tab "old" is not in the new
  // list, so it has to go.
  ASSERT_TRUE(db().replace_tab_state({tab("b", 1), tab("a", 0)}));
  EXPECT_EQ(tab_ids(db().list_tab_state().value()), (std::vector<std::string>{"a", "b"}));
  // The session was saved alive and nothing here ends it directly: replace_tab_state marks it dead
  // along with saving the tabs.
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions WHERE is_alive = 0"), 1);
}

// Saving tab by tab used to leave the table emptied, holding only the tabs
// before the failing one, so a failure at quit lost the saved tabs.
TEST_F(SessionsTest, AFailedReplaceKeepsThePreviousSave) {
  ASSERT_TRUE(db().upsert_terminal_session(session("p")));
  ASSERT_TRUE(db().replace_tab_state({tab("kept-1", 0), tab("kept-2", 1)}));
  // The trigger aborts the insert of "boom" alone. The replacement below lists that tab second,
  // after one the trigger lets through.
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TRIGGER refuse BEFORE INSERT ON tab_state WHEN NEW.tab_id = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
  // The successful replacement above marked the session dead. It is set alive again so that the
  // last check can tell whether the failed call left a change behind.
  ASSERT_TRUE(conn().execute("UPDATE terminal_sessions SET is_alive = 1"));

  auto r = db().replace_tab_state({tab("new", 0), tab("boom", 1)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "SQLite error: disk is full");
  // A transaction left open would make the next one on this connection fail to begin.
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(tab_ids(db().list_tab_state().value()), (std::vector<std::string>{"kept-1", "kept-2"}));
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions WHERE is_alive = 1"), 1);
}

}  // namespace
}  // namespace quorvane::db
