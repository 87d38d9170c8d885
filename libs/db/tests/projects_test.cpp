/*
 * Exercises storing, listing, changing and deleting projects and workspaces on a fresh database
 * for each test. Small builders make rows with fixed values, and the fixture inserts them through
 * the public calls. Raw SQL serves to count rows and to set up states those calls would not
 * produce. Much of the weight lies on deletion: which dependent rows go, which stay, and what a
 * failed transaction leaves behind.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

Project project(std::string id, std::string name, OptInt tab_order = {},
                std::int64_t last_opened = 0) {
  Project p;
  p.id = std::move(id);
  // Reads p.id because the parameter id has just been moved from.
  p.main_repo_path = "/src/" + p.id;
  p.name = std::move(name);
  p.color = "#112233";
  p.tab_order = tab_order;
  p.last_opened_at = last_opened;
  p.created_at = 1700000000;
  return p;
}

// The project id need not belong to a stored project, since foreign keys are off. Several tests
// rely on this to create workspaces without a parent.
Workspace workspace(std::string id, std::string project_id, std::int64_t tab_order = 0) {
  Workspace w;
  w.id = std::move(id);
  w.project_id = std::move(project_id);
  w.type = "branch";
  w.branch = "main";
  w.name = w.id;
  w.tab_order = tab_order;
  return w;
}

std::vector<std::string> ids(const std::vector<Project>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.id);
  return out;
}

class ProjectsTest : public testing::DbTest {
 protected:
  // An ASSERT inside a helper leaves only the helper. The failure is recorded, but the calling
  // test carries on.
  void add(const Project& p) { ASSERT_TRUE(db().insert_project(p)); }
  void add(const Workspace& w) { ASSERT_TRUE(db().insert_workspace(w)); }
  void add_session(const std::string& pane, const std::string& workspace_id) {
    TerminalSessionRow row;
    row.pane_id = pane;
    row.workspace_id = workspace_id;
    row.cwd = "/";
    row.started_at = "2026-01-01T00:00:00+00:00";
    ASSERT_TRUE(db().upsert_terminal_session(row));
  }
};

TEST_F(ProjectsTest, ListsByOrderWithEmptyAs999999ThenByNameInByteOrder) {
  auto empty = db().list_projects();
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::dump(json::encode(*empty)), "[]");

  add(project("three", "c", 3));
  add(project("zero", "d", 0));
  add(project("none", "Zeta", {}));
  add(project("max", "alpha", 999999));
  add(project("above", "b", 1000000));
  auto list = db().list_projects();
  ASSERT_TRUE(list) << list.error().display();
  // The sort keys are 0, 3, 999999, 999999 and 1000000. "none" has no order and ties with "max",
  // so the name decides: "Zeta" comes before "alpha" because "Z" is the smaller byte.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"zero", "three", "none", "max", "above"}));
}

TEST_F(ProjectsTest, ListsByRecentNewestFirst) {
  add(project("old", "a", {}, 10));
  add(project("new", "b", {}, 30));
  add(project("mid", "c", {}, 20));
  auto list = db().list_projects_by_recent();
  ASSERT_TRUE(list);
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"new", "mid", "old"}));
}

TEST_F(ProjectsTest, RoundTripsEveryFieldAndWritesEveryKey) {
  Project full = project("p", "n", 4, 5);
  full.config_toast_dismissed = 1;
  full.default_branch = "main";
  full.workspace_base_branch = "dev";
  full.github_owner = "o";
  full.branch_prefix_mode = "custom";
  full.branch_prefix_custom = "me/";
  full.worktree_base_dir = "/w";
  // A stored 0 has to come back as 0 and not as an empty optional.
  full.hide_image = 0;
  full.icon_url = "icon";
  full.neon_project_id = "n1";
  full.default_app = "code";
  add(full);
  Project bare = project("q", "m");
  add(bare);
  auto list = db().list_projects();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // The full project has order 4 and the bare one has none, which sorts as 999999, so their
  // positions are fixed.
  EXPECT_EQ((*list)[0], full);
  EXPECT_EQ((*list)[1], bare);
  // Empty optionals are written as null and not left out, so a reader finds the same keys for each
  // project.
  EXPECT_EQ(
      json::dump(json::encode(bare)),
      R"({"id":"q","main_repo_path":"/src/q","name":"m","color":"#112233","tab_order":null,)"
      R"("last_opened_at":0,"created_at":1700000000,"config_toast_dismissed":null,"default_branch":null,)"
      R"("workspace_base_branch":null,"github_owner":null,"branch_prefix_mode":null,)"
      R"("branch_prefix_custom":null,"worktree_base_dir":null,"hide_image":null,"icon_url":null,)"
      R"("neon_project_id":null,"default_app":null})");
}

TEST_F(ProjectsTest, ADuplicateIdFailsAndKeepsTheRow) {
  add(project("p", "first"));
  auto again = db().insert_project(project("p", "second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "SQLite error: UNIQUE constraint failed: projects.id");
  EXPECT_EQ(db().list_projects().value().at(0).name, "first");
}

TEST_F(ProjectsTest, AStoredValueOfTheWrongClassFailsTheWholeList) {
  add(project("a", "a", 1));
  add(project("b", "b", 2));
  // Raw SQL is needed because the typed call takes whole numbers. SQLite keeps 1.5 as a Real, as
  // it has no exact integer form.
  ASSERT_TRUE(conn().execute("UPDATE projects SET tab_order = 1.5 WHERE id = 'b'"));
  // Row "a" is still valid, yet neither list returns it: one unreadable row turns the whole result
  // into an error. Index 4 counts from 0, after id, main_repo_path, name and color.
  for (auto list : {db().list_projects(), db().list_projects_by_recent()}) {
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().display(),
              "SQLite error: Invalid column type Real at index: 4, name: tab_order");
  }
}

TEST_F(ProjectsTest, RenameAndReorderReportWhetherARowMatched) {
  add(project("p", "same", 1));
  // Writing the name it already has still gives true. SQLite counts the rows an UPDATE matched,
  // not those whose values differ.
  EXPECT_EQ(db().rename_project("p", "same").value(), true);
  EXPECT_EQ(db().rename_project("nobody", "x").value(), false);
  EXPECT_EQ(db().set_project_tab_order("p", 7).value(), true);
  EXPECT_EQ(db().set_project_tab_order("nobody", 7).value(), false);
  EXPECT_EQ(db().list_projects().value().at(0).tab_order, 7);
}

TEST_F(ProjectsTest, DeleteRemovesWorkspacesAndTheirSessionsButNotOtherRows) {
  add(project("p", "p"));
  add(project("other", "o"));
  add(workspace("w1", "p"));
  add(workspace("w2", "other"));
  add_session("s1", "w1");
  add_session("s2", "w2");
  ASSERT_TRUE(db().set_project_setting("p", "git_branch_prefix", "x/"));
  ASSERT_TRUE(db().save_tab_state({"t1", "w1", "tab", 0, "{}", "[]", true, "now"}));

  // Removes the project, its workspace w1 and session s1. The other project keeps w2 and s2.
  EXPECT_EQ(db().delete_project("p").value(), true);
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE project_id = 'p'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions"), 1);
  // The setting belongs to the deleted project and stays.
  EXPECT_EQ(count("SELECT count(*) FROM project_settings"), 1);
  // The saved tab names the deleted workspace w1 and stays as well.
  EXPECT_EQ(count("SELECT count(*) FROM tab_state"), 1);
}

TEST_F(ProjectsTest, DeleteOfAMissingProjectStillRemovesItsOrphans) {
  add(workspace("w", "gone"));
  add_session("s", "w");
  // The result speaks only of the project row. False here does not mean that nothing was deleted.
  EXPECT_EQ(db().delete_project("gone").value(), false);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions"), 0);
}

TEST_F(ProjectsTest, DeleteInsideAnOpenTransactionFailsAndDeletesNothing) {
  add(project("p", "p"));
  // delete_project begins a transaction of its own, and SQLite does not nest them, so it fails
  // before deleting anything.
  ASSERT_TRUE(conn().execute("BEGIN"));
  auto r = db().delete_project("p");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "SQLite error: cannot start a transaction within a transaction");
  // Succeeds only if the outer transaction is still open, so the failed call must not have ended
  // it.
  ASSERT_TRUE(conn().execute("ROLLBACK"));
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 1);
}

// A COMMIT that fails (here on a deferred constraint) used to leave the
// transaction open on the shared connection, swallowing every later write.
TEST_F(ProjectsTest, AFailedCommitRollsBackAndLeavesNoTransactionOpen) {
  add(project("p", "p"));
  // Enforcement is switched on for this connection because it is off after opening. The deferred
  // reference lets the DELETE itself pass, and the violation shows up only at COMMIT.
  ASSERT_TRUE(conn().execute_batch(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE pins (project_id TEXT REFERENCES projects(id) DEFERRABLE INITIALLY DEFERRED);"
      "INSERT INTO pins VALUES ('p');"));
  auto r = db().delete_project("p");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "SQLite error: FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn().in_transaction());
  // The project is back, so the failed commit undid the deletions too.
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 1);
}

TEST_F(ProjectsTest, WorkspacesListGetTouchAndDelete) {
  Workspace a = workspace("a", "p", 2);
  Workspace b = workspace("b", "p", 1);
  b.worktree_id = "wt";
  b.is_unnamed = 1;
  b.section_id = "s";
  add(a);
  add(b);
  add(workspace("c", "q"));
  // Sorted by tab_order, 1 before 2, although "a" was inserted first. The workspace of project "q"
  // is left out.
  EXPECT_EQ(db().list_workspaces("p").value(), (std::vector<Workspace>{b, a}));
  EXPECT_EQ(db().list_workspaces("none").value(), std::vector<Workspace>{});
  // Empty optionals are stored as NULL: the column defaults never apply.
  EXPECT_EQ(count("SELECT count(*) FROM workspaces WHERE id = 'a' AND is_unread IS NULL"), 1);
  EXPECT_EQ(db().get_workspace("b").value(), b);
  EXPECT_EQ(db().get_workspace("x").value(), std::nullopt);

  // Cut down to whole seconds, the unit of the stored time, so a touch within the same second
  // still passes the lower bound.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto touched = db().touch_workspace("a");
  ASSERT_TRUE(touched && *touched);
  EXPECT_GE((*touched)->last_opened_at, before);
  // Two seconds of slack allow for a slow run.
  EXPECT_LE((*touched)->last_opened_at, before + 2);
  EXPECT_EQ(db().touch_workspace("x").value(), std::nullopt);

  add_session("s", "a");
  EXPECT_EQ(db().delete_workspace("a").value(), true);
  EXPECT_EQ(db().delete_workspace("a").value(), false);
  // Unlike deleting a project, deleting a single workspace leaves its terminal session in place.
  EXPECT_EQ(count("SELECT count(*) FROM terminal_sessions"), 1);
  EXPECT_EQ(json::encode(b).begin().key(), "id");
  EXPECT_EQ(json::encode(b).size(), 15u);
  EXPECT_TRUE(json::encode(b).contains("type"));
}

}  // namespace
}  // namespace quorvane::db
