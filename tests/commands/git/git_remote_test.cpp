// Push, pull, fetch, clone, upstream counts and worktrees against a local
// bare remote; a workspace on a new worktree with its row in local.db.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../settings_fixture.hpp"
#include "commands/git_branches.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_status.hpp"
#include "commands/workspace_worktree.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::SizeIs;
using testing::Repo;
using testing::TempDir;

// A bare remote at origin, and a repository whose main tracks it.
class WithRemote : public ::testing::Test {
 protected:
  // Adds origin without pushing, so main has no upstream until a test calls git_push with
  // set_upstream.
  void SetUp() override {
    testing::git_in(remote_.path(), {"init", "-q", "--bare", "-b", "main"});
    repo_.git({"remote", "add", "origin", remote_.str()});
  }
  // A second clone that moves the remote ahead.
  void commit_elsewhere(const std::string& file) {
    // Callers push main first, so this clone starts from the shared history and its commit moves
    // the remote one ahead. The repository under test learns of it at its next fetch, pull or
    // push.
    TempDir other;
    testing::git_in(other.path(), {"clone", "-q", remote_.str(), "c"});
    testing::write_file(other.path() / "c" / file, "x\n");
    testing::git_in(other.path() / "c", {"add", "-A"});
    testing::git_in(other.path() / "c", {"commit", "-q", "-m", file});
    testing::git_in(other.path() / "c", {"push", "-q"});
  }
  TempDir remote_;
  Repo repo_;
};

TEST_F(WithRemote, PushSetsTheUpstreamThenCountsAheadAndBehind) {
  // Without an upstream the answer is a zero count, not an error.
  EXPECT_EQ(git_get_ahead_behind(repo_.str())->first.value, 0u);  // no upstream yet
  auto pushed = git_push(repo_.str(), /*set_upstream=*/true);
  ASSERT_TRUE(pushed) << pushed.error().text;
  auto branches = git_list_branches(repo_.str());
  ASSERT_TRUE(branches);
  ASSERT_GE(branches->size(), 2u);
  // Local branches come before remote ones, so main is at the front and origin/main at the back.
  EXPECT_EQ((*branches)[0].name, "main");
  EXPECT_EQ((*branches)[0].upstream, "origin/main");
  EXPECT_EQ(branches->back().name, "origin/main");
  EXPECT_TRUE(branches->back().is_remote);
  EXPECT_EQ(branches->back().upstream, std::nullopt);

  repo_.write("local.txt", "1\n");
  repo_.commit_all("local 1");
  repo_.write("local.txt", "2\n");
  repo_.commit_all("local 2");
  commit_elsewhere("remote.txt");
  // The counts compare main with the local copy of origin/main, so without this fetch the commit
  // made elsewhere would not show and behind would stay 0.
  ASSERT_TRUE(git_fetch(repo_.str()));
  auto counts = git_get_ahead_behind(repo_.str());
  ASSERT_TRUE(counts);
  // Ahead is the two local commits, behind the one from the other clone.
  EXPECT_EQ(counts->first.value, 2u);
  EXPECT_EQ(counts->second.value, 1u);
  auto changes = get_changes_status(repo_.str());
  EXPECT_TRUE(changes->has_upstream);
  EXPECT_EQ(changes->ahead.value, 2u);
  EXPECT_EQ(changes->behind.value, 1u);

  // A pull that cannot fast-forward and has no strategy set is git's refusal.
  repo_.git({"config", "pull.rebase", "true"});
  // With rebase set, the two local commits are replayed on top of the remote one. That leaves main
  // 2 ahead and 0 behind, so the plain push below is a fast-forward and brings ahead to 0.
  auto pulled = git_pull(repo_.str());
  ASSERT_TRUE(pulled) << pulled.error().text;
  EXPECT_TRUE(std::filesystem::exists(repo_.path() / "remote.txt"));
  EXPECT_EQ(get_changes_status(repo_.str())->behind.value, 0u);  // the pull dropped the cache
  ASSERT_TRUE(git_push(repo_.str(), false));
  EXPECT_EQ(git_get_ahead_behind(repo_.str())->first.value, 0u);
}

TEST_F(WithRemote, CloneChecksItsDestinationFirst) {
  ASSERT_TRUE(git_push(repo_.str(), true));
  TempDir into;
  const std::string dest = into.str() + "/copy";
  auto cloned = git_clone(remote_.str(), dest);
  ASSERT_TRUE(cloned) << cloned.error().text;
  EXPECT_EQ(*cloned, dest);
  EXPECT_EQ(testing::read_file(into.path() / "copy" / "README"), "hello\n");

  // The checks on the destination answer with their own texts: an existing target first, then a
  // parent folder that is missing.
  EXPECT_EQ(git_clone(remote_.str(), dest).error().text, "Destination already exists: " + dest);
  EXPECT_EQ(git_clone(remote_.str(), into.str() + "/no/such").error().text,
            "Parent directory does not exist: " + into.str() + "/no");
  // Neither the empty path nor the root has a parent. A bare name does have one, the empty path,
  // which is not taken to mean the current folder, so the message further down ends after its
  // colon.
  EXPECT_EQ(git_clone(remote_.str(), "").error().text, "Destination has no parent directory");
  EXPECT_EQ(git_clone(remote_.str(), "/").error().text, "Destination has no parent directory");
  EXPECT_EQ(git_clone(remote_.str(), "bare-name").error().text, "Parent directory does not exist: ");
  // Here the destination is fine and git itself fails, so its text is passed on and no folder is
  // left behind.
  auto nowhere = git_clone(into.str() + "/no-such-remote", into.str() + "/c2");
  ASSERT_FALSE(nowhere);
  EXPECT_THAT(nowhere.error().text, HasSubstr("does not exist"));
  EXPECT_FALSE(std::filesystem::exists(into.path() / "c2"));
}

TEST_F(WithRemote, APushGitRefusesKeepsTheCache) {
  ASSERT_TRUE(git_push(repo_.str(), true));
  // The remote and the local branch now each hold a commit the other lacks, so a push without
  // force is rejected as not a fast-forward.
  commit_elsewhere("remote.txt");
  repo_.write("mine.txt", "x\n");
  repo_.commit_all("mine");
  // Fills the cache before the push; finding the entry afterwards shows that a failed push does
  // not drop it.
  ASSERT_TRUE(get_changes_status(repo_.str()));
  auto rejected = git_push(repo_.str(), false);
  ASSERT_FALSE(rejected);
  EXPECT_THAT(rejected.error().text, HasSubstr("rejected"));
  EXPECT_TRUE(status_cache().get(repo_.str()));
}

TEST(GitWorktrees, AddListAndRemove) {
  Repo repo;
  TempDir place;
  const std::string on_new = place.str() + "/feature";
  const std::string on_existing = place.str() + "/existing";
  ASSERT_TRUE(get_changes_status(repo.str()));
  ASSERT_TRUE(git_worktree_add(repo.str(), on_new, "feature", /*create_branch=*/true));
  EXPECT_TRUE(status_cache().get(repo.str()));  // worktrees leave the cache alone
  repo.git({"branch", "existing"});
  ASSERT_TRUE(git_worktree_add(repo.str(), on_existing, "existing", false));
  // A path that looks like an option is a folder name, nothing more.
  ASSERT_TRUE(git_worktree_add(repo.str(), "--detach", "dashed", true));
  EXPECT_TRUE(std::filesystem::is_directory(repo.path() / "--detach"));

  auto list = git_worktree_list(repo.str());
  ASSERT_TRUE(list) << list.error().text;
  // Four entries: the main working tree, which is listed first, and the three added above.
  ASSERT_THAT(*list, SizeIs(4));
  EXPECT_EQ((*list)[0].path, repo.str());
  EXPECT_EQ((*list)[0].branch, "main");
  // Looks a worktree up by path, since the test relies on no order after the first entry. A
  // missing path is recorded as a failure and gives an empty record, so the remaining checks still
  // run.
  auto at = [&](const std::string& path) {
    for (const auto& w : *list)
      if (w.path == path) return w;
    ADD_FAILURE() << "no worktree at " << path;
    return WorktreeInfo{};
  };
  EXPECT_EQ(at(on_new).branch, "feature");
  EXPECT_EQ(at(on_new).head, repo.head());
  EXPECT_EQ(at(on_existing).branch, "existing");
  // The relative path was resolved against the repository folder, not against the test's own
  // working directory.
  EXPECT_EQ(at(repo.str() + "/--detach").branch, "dashed");

  // An untracked file makes git refuse removal unless forced. The "--detach" tree is clean and
  // goes without force, which leaves two of the four.
  testing::write_file(std::filesystem::path(on_new) / "dirty.txt", "x");
  EXPECT_FALSE(git_worktree_remove(repo.str(), on_new, false));  // git refuses: untracked files
  ASSERT_TRUE(git_worktree_remove(repo.str(), on_new, true));
  ASSERT_TRUE(git_worktree_remove(repo.str(), "--detach", false));
  EXPECT_THAT(*git_worktree_list(repo.str()), SizeIs(2));

  const std::string missing = repo.str() + "/missing";
  // Both the folder and the branch name are bad here; the folder is reported, so it is checked
  // first.
  EXPECT_EQ(git_worktree_add(missing, "w", "-x", true).error().text, "Path does not exist: " + missing);
  EXPECT_EQ(git_worktree_add(repo.str(), "w", "a b", true).error().text, "Invalid branch name");
  EXPECT_THAT(git_worktree_add(repo.str(), place.str() + "/w", "no-such-branch", false).error().text,
              HasSubstr("no-such-branch"));
  testing::write_file(place.path() / "file", "");
  EXPECT_EQ(git_worktree_list(place.str() + "/file").error().text, "Path is not a directory: " + place.str() + "/file");
}

// Takes the application state and its database from SettingsFixture, since the command writes a
// workspace row as well as a worktree.
class WorkspaceOnWorktree : public testing::SettingsFixture {};

TEST_F(WorkspaceOnWorktree, StoresTheRowOrRollsTheWorktreeBack) {
  Repo repo;
  TempDir place;
  const std::string tree = place.str() + "/ws";
  auto ws = create_workspace_with_worktree("p1", "Feature", "feat", repo.str(), tree, true, state());
  ASSERT_TRUE(ws) << ws.error().text;
  EXPECT_EQ(ws->type, "worktree");
  // The worktree's path serves as its id.
  EXPECT_EQ(ws->worktree_id, tree);
  EXPECT_EQ(ws->branch, "feat");
  EXPECT_EQ(ws->tab_order, 0);
  EXPECT_EQ(ws->created_at, ws->last_opened_at);
  EXPECT_TRUE(std::filesystem::is_directory(tree));
  {
    // The guard lives in this block so that the database lock is released before the next command
    // needs the same database.
    auto g = state_->db->lock();
    ASSERT_TRUE(g);
    auto stored = (*g)->get_workspace(ws->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, *ws);
  }

  // git refuses: nothing is stored.
  auto refused = create_workspace_with_worktree("p1", "x", "no-such", repo.str(), place.str() + "/x", false, state());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text, HasSubstr("no-such"));
  // The branch name is bad as well, but the missing folder is reported first.
  EXPECT_EQ(create_workspace_with_worktree("p1", "x", "a..b", repo.str() + "/nope", "w", true, state()).error().text,
            "Path does not exist: " + repo.str() + "/nope");
  EXPECT_EQ(create_workspace_with_worktree("p1", "x", "-b", repo.str(), "w", true, state()).error().text,
            "Invalid branch name");

  // The row cannot be stored: the new worktree goes again.
  exec("DROP TABLE workspaces");
  // With the table dropped, git still creates the worktree and the insert then fails, so this
  // reaches the step that undoes the worktree.
  const std::string doomed = place.str() + "/doomed";
  auto failed = create_workspace_with_worktree("p1", "D", "doomed", repo.str(), doomed, true, state());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().text, ::testing::StartsWith("Failed to create workspace record: SQLite error: "));
  EXPECT_FALSE(std::filesystem::exists(doomed));
  auto list = git_worktree_list(repo.str());
  ASSERT_TRUE(list);
  // The main working tree and "ws" remain. The failed one is gone from git's list too, not just
  // from the disk.
  EXPECT_THAT(*list, SizeIs(2));
}

}  // namespace
}  // namespace quorvane::commands
