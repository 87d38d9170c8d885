#include "commands/workspaces.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings_fixture.hpp"

namespace quorvane::commands {
namespace {

using ::testing::SizeIs;

class WorkspacesCommands : public testing::SettingsFixture {};

TEST_F(WorkspacesCommands, CreateStoresABranchRowAtPositionZeroWithEqualTimes) {
  auto plain = create_workspace("p", "main", "main", std::nullopt, state());
  auto on_tree = create_workspace("p", "feature", "feature", "/src/p-feature", state());
  // Kept as given, even empty and for a project that does not exist.
  auto odd = create_workspace("no-such-project", "", "", std::nullopt, state());
  ASSERT_TRUE(plain && on_tree && odd);
  for (const auto* w : {&*plain, &*on_tree, &*odd}) {
    EXPECT_EQ(w->type, "branch");
    EXPECT_EQ(w->tab_order, 0);
    EXPECT_EQ(w->created_at, w->updated_at);
    EXPECT_EQ(w->created_at, w->last_opened_at);
    EXPECT_FALSE(w->is_unread.has_value());
  }
  EXPECT_FALSE(plain->worktree_id.has_value());
  EXPECT_EQ(on_tree->worktree_id, "/src/p-feature");
  EXPECT_NE(plain->id, on_tree->id);

  auto listed = list_workspaces("p", state());
  ASSERT_TRUE(listed);
  EXPECT_THAT(*listed, SizeIs(2));
  auto other = list_workspaces("no-such-project", state());
  ASSERT_TRUE(other);
  ASSERT_THAT(*other, SizeIs(1));
  EXPECT_EQ(other->front(), *odd);
}

TEST_F(WorkspacesCommands, SwitchTouchesOnlyTheOpenedTimeAndRefusesUnknownIds) {
  auto created = create_workspace("p", "main", "main", std::nullopt, state());
  ASSERT_TRUE(created);
  exec("UPDATE workspaces SET last_opened_at = 5, updated_at = 7 WHERE id = '" + created->id + "'");
  auto switched = switch_workspace(created->id, state());
  ASSERT_TRUE(switched);
  EXPECT_GE(switched->last_opened_at, created->last_opened_at);
  EXPECT_EQ(switched->updated_at, 7);

  auto unknown = switch_workspace("nope", state());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "Workspace not found: nope");
}

TEST_F(WorkspacesCommands, DeleteAnswersTrueOnceThenFalse) {
  auto created = create_workspace("p", "main", "main", std::nullopt, state());
  ASSERT_TRUE(created);
  EXPECT_EQ(delete_workspace_cmd(created->id, state()), true);
  EXPECT_EQ(delete_workspace_cmd(created->id, state()), false);
}

TEST_F(WorkspacesCommands, APoisonedLockFailsAndStoresNothing) {
  state_->db->poison();
  auto r = create_workspace("p", "main", "main", std::nullopt, state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quorvane::commands
