// Values that try to act as options, transports or pathspec patterns, and a
// repository whose own configuration points every program hook it has at a
// canary: the canary must never run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/git_branches.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_diff.hpp"
#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

using testing::Canary;
using testing::make_hostile;
using testing::Repo;
using testing::TempDir;

// What a repository looks like from outside: branches, HEAD, status.
std::string snapshot(const Repo& repo) {
  return repo.git({"for-each-ref", "--format=%(refname) %(objectname)"}) + repo.git({"rev-parse", "HEAD"}) +
         repo.git({"status", "--porcelain=v1", "--untracked-files=all"});
}

TEST(Injection, NoValueActsAsAnOptionOrATransport) {
  TempDir canary_dir;
  const std::string canary = canary_dir.str() + "/CANARY";
  const std::vector<std::string> values = {
      "-h",
      "--output=" + canary,
      "--upload-pack=touch " + canary,
      "-oProxyCommand=touch " + canary,
      "ssh://-oProxyCommand=touch%20" + canary + "/x",
      "ext::sh -c touch% " + canary,
      "ext::sh",
      "x\n--output=" + canary,
      std::string("x\0--output=", 12) + canary,
      "--end-of-options",
      "--",
      // Pathspec globs and magic that would reach README.
      "*",
      "**",
      "READM?",
      "[R]EADME",
      ":README",
      ":/README",
      ":/",
      ":(glob)*",
      ":(icase)readme",
      ":!x",
      ":^x",
  };
  Repo repo;
  repo.write("README", "changed\n");
  repo.git({"branch", "other"});
  TempDir place;
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    const std::string before = snapshot(repo);
    // As a base, ":/x" asks libgit2 for a commit message search, whose match
    // data libgit2 1.5 leaks.
    DiffBase against{DiffBase::Kind::kAgainstBase, v.starts_with(":/") ? "main" : v};
    // Each of these is refused, or takes the value as a name; none may change
    // the repository. Their answers are not the point.
    (void)git_create_branch(repo.str(), v);
    (void)git_switch_branch(repo.str(), v);
    (void)git_delete_branch(repo.str(), v);
    (void)git_rename_branch(repo.str(), v, "renamed");
    (void)git_stage_file(repo.str(), v);
    (void)git_unstage_file(repo.str(), v);
    (void)git_discard_file(repo.str(), v);
    (void)git_stage_hunk(repo.str(), v, Usize{0});
    (void)get_file_diff(repo.str(), v, false);
    (void)get_file_diff_with_base(repo.str(), "README", against);
    (void)get_file_patch_with_base(repo.str(), v, against);
    (void)git_worktree_add(repo.str(), place.str() + "/wt", v, false);
    (void)git_worktree_remove(repo.str(), v, true);
    (void)git_clone(v, place.str() + "/clone");
    (void)git_clone(repo.str(), v);
    EXPECT_FALSE(std::filesystem::exists(place.path() / "clone")) << "cloned";
    EXPECT_EQ(snapshot(repo), before);
    // A rename to a name git accepts is a plain rename, put back here.
    if (git_rename_branch(repo.str(), "other", v)) {
      EXPECT_TRUE(git_rename_branch(repo.str(), v, "other"));
    }
    EXPECT_EQ(snapshot(repo), before);
    EXPECT_EQ(repo.read("README"), "changed\n");
    EXPECT_FALSE(std::filesystem::exists(canary)) << "canary written";
  }
  // A worktree path that looks like an option is a folder name.
  for (const std::string v : {"--output=x", "-h"}) {
    ASSERT_TRUE(git_worktree_add(repo.str(), v, "wt" + std::to_string(v.size()), true)) << v;
    EXPECT_TRUE(std::filesystem::is_directory(repo.path() / v));
  }
}

TEST(HostileRepository, LookingAtItRunsNothingOfIts) {
  Canary canary;
  Repo repo;
  make_hostile(repo, canary);

  // The fixture is hostile indeed: plain git status runs the canary, and so
  // does plain git log on the signed HEAD.
  for (const auto& args : {std::vector<std::string>{"status"}, {"log", "-1", "--format=%H"}}) {
    ASSERT_TRUE(run_program({"git", args, repo.str(), std::nullopt, {}}));
    ASSERT_TRUE(canary.ran()) << args[0];
    canary.reset();
  }

  const DiffBase head{DiffBase::Kind::kHead, ""};
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(get_git_status(repo.str()));
    ASSERT_TRUE(git_clear_status_cache(repo.str()));
    ASSERT_TRUE(get_changes_status(repo.str()));
    ASSERT_TRUE(git_list_branches(repo.str()));
    ASSERT_TRUE(get_file_diff(repo.str(), "a.txt", false));
    ASSERT_TRUE(get_file_diff_with_base(repo.str(), "a.txt", head));
    ASSERT_TRUE(get_file_patch_with_base(repo.str(), "a.txt", head));
    ASSERT_TRUE(build_hunk_patch(repo.str(), "a.txt", 0));
    if (i % 10 == 0) {
      ASSERT_TRUE(git_get_ahead_behind(repo.str()));
      ASSERT_TRUE(git_worktree_list(repo.str()));
      ASSERT_TRUE(git_log_one(repo.str()));
    }
    ASSERT_FALSE(canary.ran()) << "after round " << i;
  }
}

}  // namespace
}  // namespace quorvane::commands
