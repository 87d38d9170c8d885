#include "commands/projects.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_fixture.hpp"

namespace quorvane::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class ProjectsCommands : public testing::SettingsFixture {
 protected:
  db::Project add(const std::string& name) {
    auto p = add_project(name, "/work/" + name, state());
    EXPECT_TRUE(p) << p.error().text;
    return p ? *p : db::Project{};
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto list = list_projects(state());
    EXPECT_TRUE(list);
    if (list)
      for (const auto& p : *list) out.push_back(p.name);
    return out;
  }
};

TEST_F(ProjectsCommands, AddStoresTheRowAtTheEndOfTheList) {
  auto empty = list_projects(state());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const auto first = add("alpha");
  EXPECT_EQ(first.tab_order, 0);
  EXPECT_EQ(first.color, "#6366f1");
  EXPECT_EQ(first.main_repo_path, "/work/alpha");
  EXPECT_THAT(first.id,
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_LE(first.created_at - first.last_opened_at, 1);
  EXPECT_FALSE(first.default_branch.has_value());

  // The name and folder are kept as given, even empty.
  auto blank = add_project("", "", state());
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->tab_order, 1);
  EXPECT_NE(blank->id, first.id);

  auto listed = list_projects(state());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->front(), first);
}

TEST_F(ProjectsCommands, APositionFreedByARemovalIsGivenAgain) {
  const auto a = add("a");
  add("b");
  add("c");
  auto removed = remove_project(a.id, state());
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(add("aa").tab_order, 2);
  // Equal positions fall back to the name.
  EXPECT_THAT(names(), ElementsAre("b", "aa", "c"));
}

TEST_F(ProjectsCommands, ReorderCountsUnknownIdsAndAnEmptyListChangesNothing) {
  const auto a = add("a");
  const auto b = add("b");
  ASSERT_TRUE(reorder_projects({}, state()));
  EXPECT_THAT(names(), ElementsAre("a", "b"));
  ASSERT_TRUE(reorder_projects({b.id, "no-such-project", a.id}, state()));
  auto listed = list_projects(state());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, b.id);
  EXPECT_EQ((*listed)[0].tab_order, 0);
  EXPECT_EQ((*listed)[1].tab_order, 2);
}

TEST_F(ProjectsCommands, RenameStoresTheTrimmedNameAndRefusesABlankOne) {
  const auto p = add("old");
  for (const char* blank : {"", "   ", "\t\n", " \xC2\xA0 "}) {
    auto r = rename_project(p.id, blank, state());
    ASSERT_FALSE(r) << blank;
    EXPECT_EQ(r.error().text, "Project name cannot be empty");
  }
  auto renamed = rename_project(p.id, "  new name\t", state());
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(*renamed);
  EXPECT_THAT(names(), ElementsAre("new name"));

  auto unknown = rename_project("no-such-project", "x", state());
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
}

TEST_F(ProjectsCommands, RemoveTakesTheWorkspacesAndAnswersFalseForUnknownIds) {
  const auto p = add("p");
  {
    db::Workspace w;
    w.id = "w1";
    w.project_id = p.id;
    w.type = "branch";
    w.branch = w.name = "main";
    auto g = state_->db->lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE((*g)->insert_workspace(w));
  }
  auto unknown = remove_project("no-such-project", state());
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  auto removed = remove_project(p.id, state());
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  auto g = state_->db->lock();
  ASSERT_TRUE(g);
  auto left = (*g)->list_workspaces(p.id);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

TEST_F(ProjectsCommands, APoisonedLockFailsEveryCommand) {
  state_->db->poison();
  for (auto r :
       {list_projects(state()).map([](auto&&) {}),
        add_project("x", "/x", state()).map([](auto&&) {}), reorder_projects({"x"}, state()),
        rename_project("x", "y", state()).map([](auto&&) {}),
        remove_project("x", state()).map([](auto&&) {})}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace quorvane::commands
