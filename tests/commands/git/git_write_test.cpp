// Staging, commits, discards and branches, each through the git program on a
// real repository, with the status cache's entry checked around them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/git_branches.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_status.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Repo;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Fills the cache for the repository and answers whether a write dropped it:
// a cached entry keeps answering the old branch name.
class CacheProbe {
 public:
  // A failed status read is reported here but does not stop the test. Build a new probe before
  // each write under test, because an entry dropped earlier would make dropped() true whatever the
  // next write did.
  explicit CacheProbe(const Repo& repo) : repo_(repo) {
    EXPECT_TRUE(get_changes_status(repo_.str()));
  }
  // Looks straight into the cache instead of asking for the status, which would fill the entry
  // again and hide the drop.
  [[nodiscard]] bool dropped() const { return !status_cache().get(repo_.str()).has_value(); }

 private:
  // Held by reference, so the repository must outlive the probe.
  const Repo& repo_;
};

// One long chain: each step starts from the index and files the step before left, so moving a step
// changes the counts and contents expected later.
TEST(GitStaging, StageUnstageCommitAndDiscard) {
  Repo repo;
  repo.write("README", "changed\n");
  repo.write("new/file.txt", "new\n");

  CacheProbe probe(repo);
  ASSERT_TRUE(git_stage_file(repo.str(), "README"));
  EXPECT_TRUE(probe.dropped());
  EXPECT_THAT(read_changes_status(repo.str())->staged, SizeIs(1));

  CacheProbe probe2(repo);
  ASSERT_TRUE(git_unstage_file(repo.str(), "README"));
  EXPECT_TRUE(probe2.dropped());
  EXPECT_THAT(read_changes_status(repo.str())->staged, IsEmpty());

  ASSERT_TRUE(git_stage_all(repo.str()));
  // Two entries: the edited README and the untracked new/file.txt, so staging everything takes in
  // new files too. It also shows that unstaging README above kept its edit.
  EXPECT_THAT(read_changes_status(repo.str())->staged, SizeIs(2));
  ASSERT_TRUE(git_unstage_all(repo.str()));
  EXPECT_THAT(read_changes_status(repo.str())->staged, IsEmpty());

  ASSERT_TRUE(git_stage_all(repo.str()));
  // The quotes and option-like words must reach git as one argument. The log entry below has to
  // give back the same text, which it would not if the message were split or --amend were taken as
  // an option.
  auto summary = git_commit(repo.str(), "a message with \"quotes\" and -m --amend");
  ASSERT_TRUE(summary) << summary.error().text;
  EXPECT_THAT(*summary, HasSubstr("a message with \"quotes\" and -m --amend"));
  EXPECT_EQ(summary->back(), '\n');
  auto log = git_log_one(repo.str());
  ASSERT_TRUE(log);
  EXPECT_EQ(log->message, "a message with \"quotes\" and -m --amend");
  EXPECT_EQ(log->author, "Test User");
  EXPECT_EQ(log->sha, repo.head());
  // MatchesRegex must match the whole string, so the trailing .* takes the time and zone, which
  // differ from run to run.
  EXPECT_THAT(log->date, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T.*"));

  // Nothing to commit: git's refusal, printed on standard output, is the error.
  CacheProbe probe3(repo);
  auto empty = git_commit(repo.str(), "");
  ASSERT_FALSE(empty);
  // A refused commit changes nothing, so the cached status still holds and is kept.
  EXPECT_FALSE(probe3.dropped());

  // Discard one tracked and one untracked file, then everything.
  repo.write("README", "edited\n");
  repo.write("scratch.txt", "junk\n");
  ASSERT_TRUE(git_discard_file(repo.str(), "README"));
  // The text committed above comes back, not the fixture's first README.
  EXPECT_EQ(repo.read("README"), "changed\n");
  // An untracked file has no recorded content to go back to, so discarding it means deleting it.
  ASSERT_TRUE(git_discard_file(repo.str(), "scratch.txt"));
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "scratch.txt"));
  repo.write(".gitignore", "*.log\n");
  // Committing .gitignore makes it tracked, so the discard below has no reason to remove it and
  // the *.log rule stays in force.
  repo.commit_all("ignore logs");
  repo.write("keep.log", "ignored stays\n");
  repo.write("README", "edited again\n");
  repo.write("dir/junk.txt", "junk\n");
  ASSERT_TRUE(git_discard_all_unstaged(repo.str()));
  EXPECT_EQ(repo.read("README"), "changed\n");
  // The folder itself must go, not just the junk file in it.
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "dir"));
  EXPECT_TRUE(std::filesystem::exists(repo.path() / "keep.log"));
}

// With no commit there is no tracked file to restore. That must not count as a failure that keeps
// the untracked files from being removed.
TEST(GitStaging, DiscardAllWorksWithAnEmptyIndexAndFailsOutsideARepository) {
  Repo fresh(/*with_commit=*/false);
  fresh.write("untracked.txt", "x\n");
  ASSERT_TRUE(git_discard_all_unstaged(fresh.str()));
  EXPECT_FALSE(std::filesystem::exists(fresh.path() / "untracked.txt"));

  testing::TempDir plain;
  testing::write_file(plain.path() / "precious.txt", "keep\n");
  auto r = git_discard_all_unstaged(plain.str());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text, HasSubstr("not a git repository"));
  EXPECT_TRUE(std::filesystem::exists(plain.path() / "precious.txt"));  // the clean step never ran
}

// Discarding accepts a leading dash, which staging refuses. The names are real git clean options:
// were -n read as one, it would mean a dry run and the file would still be there.
TEST(GitStaging, DiscardTakesAnyNameAndSaysWhyGitCouldNot) {
  Repo repo;
  repo.write("-f", "tracked\n");
  repo.commit_all("a file named like an option");
  repo.write("-f", "edited\n");
  repo.write("-n", "untracked\n");
  ASSERT_TRUE(git_discard_file(repo.str(), "-f"));
  EXPECT_EQ(repo.read("-f"), "tracked\n");
  ASSERT_TRUE(git_discard_file(repo.str(), "-n"));
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "-n"));

  // Another git holds the index: its reason, and the edits stay.
  repo.write("README", "edited\n");
  // Git creates this file while it updates the index and refuses to start when it already exists,
  // so an empty one is enough to block the discard.
  testing::write_file(repo.path() / ".git/index.lock", "");
  CacheProbe probe(repo);
  auto locked = git_discard_file(repo.str(), "README");
  ASSERT_FALSE(locked);
  EXPECT_THAT(locked.error().text, HasSubstr("index.lock"));
  EXPECT_EQ(repo.read("README"), "edited\n");
  EXPECT_FALSE(probe.dropped());
}

TEST(GitStaging, RefusedPathsRunNothing) {
  Repo repo;
  repo.write("README", "changed\n");
  CacheProbe probe(repo);
  const std::string missing = repo.str() + "/missing";
  // Both the folder and the path are bad here, and the path's error wins, so the path is checked
  // first.
  EXPECT_EQ(git_unstage_file(missing, "../x").error().text, "Path traversal not allowed");
  EXPECT_EQ(git_stage_file(repo.str(), "-A").error().text, "Path cannot start with -");
  EXPECT_EQ(git_discard_file(repo.str(), "/etc/hostname").error().text,
            "Absolute paths not allowed");
  EXPECT_EQ(git_stage_all(missing).error().text, "Path does not exist: " + missing);
  EXPECT_FALSE(probe.dropped());
  EXPECT_EQ(repo.read("README"), "changed\n");
}

TEST(GitBranches, CreateSwitchRenameDeleteAndList) {
  Repo repo;
  CacheProbe probe(repo);
  ASSERT_TRUE(git_create_branch(repo.str(), "feature/x"));
  EXPECT_TRUE(probe.dropped());
  // This call also fills the cache again with feature/x, so the next status check fails if
  // switching branches leaves the entry in place.
  EXPECT_EQ(get_changes_status(repo.str())->branch, "feature/x");
  ASSERT_TRUE(git_switch_branch(repo.str(), "main"));
  EXPECT_EQ(get_changes_status(repo.str())->branch, "main");  // read afresh, not from the cache
  ASSERT_TRUE(git_rename_branch(repo.str(), "feature/x", "feature/y"));

  auto branches = git_list_branches(repo.str());
  ASSERT_TRUE(branches);
  ASSERT_THAT(*branches, SizeIs(2));
  // The list is in name order and the current branch is not moved to the front.
  EXPECT_EQ((*branches)[0].name, "feature/y");
  EXPECT_FALSE((*branches)[0].is_current);
  EXPECT_EQ((*branches)[1].name, "main");
  EXPECT_TRUE((*branches)[1].is_current);
  EXPECT_EQ((*branches)[1].upstream, std::nullopt);

  // feature/y still points at the same commit as main, so git counts it as merged and lets it go.
  ASSERT_TRUE(git_delete_branch(repo.str(), "feature/y"));
  EXPECT_THAT(*git_list_branches(repo.str()), SizeIs(1));

  // git's own refusals come back as its text and leave the cache alone.
  CacheProbe probe2(repo);
  auto taken = git_create_branch(repo.str(), "main");
  ASSERT_FALSE(taken);
  EXPECT_THAT(taken.error().text, HasSubstr("already exists"));
  EXPECT_FALSE(git_switch_branch(repo.str(), "nope"));
  EXPECT_FALSE(git_create_branch(repo.str(), ""));
  // Set up with plain git because git_create_branch would drop the entry probe2 is watching.
  repo.git({"switch", "-q", "-c", "unmerged"});
  repo.write("u.txt", "u\n");
  repo.commit_all("unmerged work");
  // Git also refuses to delete the checked-out branch, with a different message, so main must be
  // current first.
  repo.git({"switch", "-q", "main"});
  EXPECT_THAT(git_delete_branch(repo.str(), "unmerged").error().text,
              HasSubstr("not fully merged"));
  EXPECT_FALSE(probe2.dropped());

  // Names are checked before the folder.
  const std::string missing = repo.str() + "/missing";
  for (const std::string bad : {"a b", "a..b", "-x"}) {
    EXPECT_EQ(git_create_branch(missing, bad).error().text, "Invalid branch name");
    EXPECT_EQ(git_switch_branch(repo.str(), bad).error().text, "Invalid branch name");
    EXPECT_EQ(git_delete_branch(repo.str(), bad).error().text, "Invalid branch name");
    // The old name exists, so only the new one can be the reason for the refusal.
    EXPECT_EQ(git_rename_branch(repo.str(), "unmerged", bad).error().text, "Invalid branch name");
  }
  // main and unmerged remain: neither the refused delete nor the bad names changed anything.
  EXPECT_THAT(*git_list_branches(repo.str()), SizeIs(2));
}

TEST(GitBranches, DetachedHeadAndUnbornRepository) {
  Repo repo;
  repo.git({"switch", "-q", "--detach"});
  auto listed = git_list_branches(repo.str());
  ASSERT_TRUE(listed);
  for (const auto& b : *listed) EXPECT_FALSE(b.is_current);
  // A detached HEAD still resolves to a commit, so the failure comes at the branch lookup. In the
  // unborn repository below, HEAD itself cannot be resolved and the error comes one step earlier.
  EXPECT_THAT(git_get_ahead_behind(repo.str()).error().text,
              StartsWith("Failed to find local branch: "));
  auto cannot = git_push(repo.str(), /*set_upstream=*/true);
  EXPECT_EQ(cannot.error().text, "Cannot set upstream: not on a named branch");

  Repo fresh(/*with_commit=*/false);
  // No commit means no branches yet, which is an empty list and not an error.
  EXPECT_THAT(*git_list_branches(fresh.str()), IsEmpty());
  EXPECT_THAT(git_get_ahead_behind(fresh.str()).error().text, StartsWith("Failed to get HEAD: "));
  EXPECT_FALSE(git_log_one(fresh.str()));
  EXPECT_EQ(git_get_ahead_behind(repo.str() + "/x").error().text,
            "Path does not exist: " + repo.str() + "/x");
  testing::TempDir plain;
  EXPECT_THAT(git_list_branches(plain.str()).error().text,
              StartsWith("Failed to open repository: "));
}

TEST(GitParsers, WorktreePorcelain) {
  // A worktree line starts a record, and an empty line or the end of the input stores it. Seven
  // are started here and five stored: /dropped and /lr are each replaced by the next worktree
  // line. Carriage returns are stripped.
  const auto records = parse_worktree_porcelain(
      "worktree /r\r\nHEAD abc\r\nbranch refs/heads/main\r\n\r\n"
      "worktree /d\nHEAD def\ndetached\n\n"
      "worktree /bare\nbare\n\n"
      "worktree /dropped\nworktree /l\nHEAD 1\nbranch refs/remotes/x\nlocked\nprunable gitdir "
      "gone\n\n"
      "worktree /lr\nlocked because\nunknown line\nworktree /last\nHEAD 9\nLocked\n");
  ASSERT_THAT(records, SizeIs(5));
  EXPECT_EQ(records[0].path, "/r");
  EXPECT_EQ(records[0].head, "abc");
  EXPECT_EQ(records[0].branch, "main");
  EXPECT_EQ(records[1].branch, std::nullopt);
  EXPECT_EQ(records[1].head, "def");
  // A bare entry has no HEAD line, so its head stays an empty string.
  EXPECT_EQ(records[2].head, "");
  EXPECT_EQ(records[3].path, "/l");  // the record left open before it was dropped
  // Only refs/heads/ names count as branches; refs/remotes/x leaves the field unset.
  EXPECT_EQ(records[3].branch, std::nullopt);
  EXPECT_TRUE(records[3].is_locked);
  EXPECT_TRUE(records[3].is_prunable);
  // "/lr" was never closed by an empty line: the next record replaced it.
  EXPECT_EQ(records[4].path, "/last");
  EXPECT_FALSE(records[4].is_locked);  // case matters
  EXPECT_THAT(parse_worktree_porcelain(""), IsEmpty());
}

TEST(GitParsers, LogOne) {
  // Fields are read by position, one per line. With three lines given, the fourth, the date, stays
  // empty and the rest are still filled.
  const auto e = parse_log_one("sha\r\nsubject\r\nme");
  EXPECT_EQ(e.sha, "sha");
  EXPECT_EQ(e.message, "subject");
  EXPECT_EQ(e.author, "me");
  EXPECT_EQ(e.date, "");
}

}  // namespace
}  // namespace quorvane::commands
