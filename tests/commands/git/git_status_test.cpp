#include "commands/git_status.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/git_runner.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {

bool operator==(const ChangedFile& a, const ChangedFile& b) { return a.path == b.path && a.status == b.status; }
bool operator==(const ChangedFileInfo& a, const ChangedFileInfo& b) {
  return a.path == b.path && a.status == b.status;
}
void PrintTo(const ChangedFile& f, std::ostream* os) { *os << f.path << ":" << f.status; }
void PrintTo(const ChangedFileInfo& f, std::ostream* os) { *os << f.path << ":" << f.status; }

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Repo;
using testing::TempDir;

TEST(GitStatus, EveryKindOfChangeInBothShapes) {
  Repo repo;
  repo.write("tracked.txt", "one\n");
  repo.write("gone.txt", "x\n");
  repo.write("old-name.txt", "moved\n");
  repo.write("staged-gone.txt", "x\n");
  repo.commit_all("files");
  repo.write("README", "changed\n");  // unstaged only
  std::filesystem::remove(repo.path() / "gone.txt");
  repo.git({"mv", "old-name.txt", "new-name.txt"});
  repo.git({"commit", "-q", "-m", "mv"});
  repo.git({"mv", "new-name.txt", "moved.txt"});
  repo.git({"reset", "-q"});  // a move the index does not know: deleted + new
  repo.write("tracked.txt", "two\n");  // staged, then changed again
  repo.git({"add", "tracked.txt"});
  repo.write("tracked.txt", "three\n");
  repo.git({"rm", "-q", "staged-gone.txt"});
  repo.write("fresh/deep/a.txt", "a\n");  // untracked, nested
  repo.write("fresh/deep/b.txt", "b\n");
  repo.write("added.txt", "new\n");
  repo.git({"add", "added.txt"});
  repo.write(".gitignore", "*.log\n");
  repo.write("noise.log", "ignored\n");

  auto status = read_git_status(repo.str());
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_TRUE(status->is_git_repo);
  EXPECT_EQ(status->branch, "main");
  EXPECT_THAT(status->changed_files,
              ElementsAre(ChangedFile{".gitignore", "new"}, ChangedFile{"README", "modified"},
                          ChangedFile{"added.txt", "staged-new"}, ChangedFile{"fresh/deep/a.txt", "new"},
                          ChangedFile{"fresh/deep/b.txt", "new"}, ChangedFile{"gone.txt", "deleted"},
                          ChangedFile{"moved.txt", "new"}, ChangedFile{"new-name.txt", "deleted"},
                          // a staged deletion has no entry of its own here
                          ChangedFile{"tracked.txt", "modified"}, ChangedFile{"tracked.txt", "staged-modified"}));

  auto changes = read_changes_status(repo.str());
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->branch, "main");
  EXPECT_FALSE(changes->is_detached);
  EXPECT_FALSE(changes->has_upstream);
  EXPECT_THAT(changes->staged,
              ElementsAre(ChangedFileInfo{"added.txt", "added"}, ChangedFileInfo{"staged-gone.txt", "deleted"},
                          ChangedFileInfo{"tracked.txt", "modified"}));
  EXPECT_THAT(changes->unstaged,
              ElementsAre(ChangedFileInfo{".gitignore", "added"}, ChangedFileInfo{"README", "modified"},
                          ChangedFileInfo{"fresh/deep/a.txt", "added"}, ChangedFileInfo{"fresh/deep/b.txt", "added"},
                          ChangedFileInfo{"gone.txt", "deleted"}, ChangedFileInfo{"moved.txt", "added"},
                          ChangedFileInfo{"new-name.txt", "deleted"}, ChangedFileInfo{"tracked.txt", "modified"}));
}

TEST(GitStatus, NoCommitsDetachedHeadAndConflicts) {
  Repo fresh(/*with_commit=*/false);
  fresh.write("a.txt", "a\n");
  fresh.git({"add", "a.txt"});
  auto unborn = read_git_status(fresh.str());
  ASSERT_TRUE(unborn);
  EXPECT_EQ(unborn->branch, "");
  EXPECT_THAT(unborn->changed_files, ElementsAre(ChangedFile{"a.txt", "staged-new"}));
  auto unborn_changes = read_changes_status(fresh.str());
  ASSERT_TRUE(unborn_changes);
  EXPECT_EQ(unborn_changes->branch, "");
  EXPECT_THAT(unborn_changes->staged, ElementsAre(ChangedFileInfo{"a.txt", "added"}));

  Repo repo;
  repo.git({"switch", "-q", "--detach", "HEAD"});
  auto detached = read_changes_status(repo.str());
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->branch, "HEAD");
  EXPECT_TRUE(detached->is_detached);
  EXPECT_FALSE(detached->has_upstream);
  EXPECT_EQ(read_git_status(repo.str())->branch, "HEAD");

  // A merge conflict adds no status word of its own; the file still shows.
  repo.git({"switch", "-q", "main"});
  repo.git({"switch", "-q", "-c", "other"});
  repo.write("README", "other\n");
  repo.commit_all("other");
  repo.git({"switch", "-q", "main"});
  repo.write("README", "mine\n");
  repo.commit_all("mine");
  auto merge = run_program({"git", {"merge", "-q", "other"}, repo.str(), std::nullopt, {}});
  ASSERT_TRUE(merge);
  ASSERT_NE(merge->exit_code, 0);
  auto conflicted = read_changes_status(repo.str());
  ASSERT_TRUE(conflicted);
  EXPECT_THAT(conflicted->staged, IsEmpty());
}

TEST(GitStatus, FoldersThatAreNoRepository) {
  Repo repo;
  std::filesystem::create_directories(repo.path() / "sub");
  TempDir plain;
  for (const auto& path : {plain.str(), repo.str() + "/sub"}) {
    SCOPED_TRACE(path);
    auto status = get_git_status(path);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->is_git_repo);
    EXPECT_EQ(status->branch, "");
    EXPECT_THAT(status->changed_files, IsEmpty());
    auto changes = get_changes_status(path);
    ASSERT_TRUE(changes);
    EXPECT_FALSE(changes->is_git_repo);
  }
  EXPECT_EQ(get_git_status(plain.str() + "/missing").error().text, "Path does not exist: " + plain.str() + "/missing");
  testing::write_file(plain.path() / "f", "");
  EXPECT_EQ(get_changes_status(plain.str() + "/f").error().text, "Path is not a directory: " + plain.str() + "/f");
  // A bare repository has no working tree to list.
  TempDir bare;
  testing::git_in(bare.path(), {"init", "-q", "--bare"});
  auto failed = read_git_status(bare.str());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().text, ::testing::StartsWith("Failed to get git statuses: "));
  EXPECT_THAT(failed.error().text, ::testing::HasSubstr("; class="));
}

// --- the cache ---------------------------------------------------------------

class StatusCacheTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  StatusCache cache_{[this] { return now_; }};
  static ChangesStatusInfo info(const std::string& branch) {
    ChangesStatusInfo i;
    i.branch = branch;
    return i;
  }
  void put(const std::string& key, const std::string& branch) {
    cache_.put(key, info(branch), cache_.begin_read(key));
  }
};

TEST_F(StatusCacheTest, ServedBelowThreeWholeSeconds) {
  put("/r", "main");
  now_ += std::chrono::milliseconds(2900);
  ASSERT_TRUE(cache_.get("/r"));
  EXPECT_EQ(cache_.get("/r")->branch, "main");
  now_ += std::chrono::milliseconds(100);
  EXPECT_FALSE(cache_.get("/r"));
  now_ -= std::chrono::milliseconds(3000);  // removed, not just hidden
  EXPECT_FALSE(cache_.get("/r"));
}

TEST_F(StatusCacheTest, KeysAreTextsAndInvalidationIsPerKey) {
  put("/r", "a");
  put("/r/", "b");
  cache_.invalidate("/r");
  EXPECT_FALSE(cache_.get("/r"));
  EXPECT_EQ(cache_.get("/r/")->branch, "b");
}

TEST_F(StatusCacheTest, OldestEntryMakesRoomAndARewriteEvictsNothing) {
  for (int i = 0; i < 32; ++i) {
    put("/r" + std::to_string(i), "x");
    now_ += std::chrono::milliseconds(10);
  }
  put("/r5", "again");  // existing key: refreshed, nothing evicted
  put("/r32", "new");   // 33rd key: the earliest stored (/r0) goes
  EXPECT_FALSE(cache_.get("/r0"));
  for (int i = 1; i <= 32; ++i) EXPECT_TRUE(cache_.get("/r" + std::to_string(i))) << i;
  EXPECT_EQ(cache_.get("/r5")->branch, "again");
}

TEST_F(StatusCacheTest, AReadThatStartedBeforeAnInvalidationStoresNothing) {
  const auto ticket = cache_.begin_read("/r");
  cache_.invalidate("/r");  // a commit lands while the read runs
  cache_.put("/r", info("stale"), ticket);
  EXPECT_FALSE(cache_.get("/r"));
  put("/r", "fresh");  // a read begun afterwards stores
  EXPECT_EQ(cache_.get("/r")->branch, "fresh");
}

TEST(ChangesStatusCommand, ServesTheCacheUntilCleared) {
  Repo repo;
  auto first = get_changes_status(repo.str());
  ASSERT_TRUE(first);
  EXPECT_THAT(first->unstaged, IsEmpty());
  repo.write("README", "changed outside\n");
  EXPECT_THAT(get_changes_status(repo.str())->unstaged, IsEmpty());  // cached
  ASSERT_TRUE(git_clear_status_cache(repo.str()));
  EXPECT_THAT(get_changes_status(repo.str())->unstaged, ElementsAre(ChangedFileInfo{"README", "modified"}));
  EXPECT_EQ(git_clear_status_cache(repo.str() + "/nope").error().text, "Path does not exist: " + repo.str() + "/nope");
}

}  // namespace
}  // namespace quorvane::commands
