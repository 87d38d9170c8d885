// Values that try to act as options or transports, and a repository whose
// own configuration points every program hook it has at a canary: the canary
// must never run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/git_branches.hpp"
#include "commands/git_commands.hpp"
#include "commands/git_diff.hpp"
#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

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
  };
  Repo repo;
  repo.write("README", "changed\n");
  repo.git({"branch", "other"});
  TempDir place;
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    const std::string before = snapshot(repo);
    DiffBase against{DiffBase::Kind::kAgainstBase, v};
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

// The program every hook of the hostile repository points at.
class Canary {
 public:
  Canary() {
    testing::write_file(script_, "#!/bin/sh\necho ran >> '" + log_ + "'\nexit 0\n");
    ::chmod(script_.c_str(), 0755);
  }
  [[nodiscard]] const std::string& script() const { return script_; }
  [[nodiscard]] bool ran() const { return std::filesystem::exists(log_); }
  void reset() const { std::filesystem::remove(log_); }

 private:
  TempDir dir_;
  std::string script_ = dir_.str() + "/canary.sh";
  std::string log_ = dir_.str() + "/ran";
};

TEST(HostileRepository, LookingAtItRunsNothingOfIts) {
  Canary canary;
  Repo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.write(".gitattributes", "* filter=evil diff=evil\n");
  repo.commit_all("content");
  const auto& c = canary.script();
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", c},
           {"core.pager", c},
           {"pager.log", c},
           {"diff.external", c},
           {"diff.evil.command", c},
           {"diff.evil.textconv", c},
           {"filter.evil.clean", c},
           {"filter.evil.smudge", c},
           {"filter.evil.process", c},
           {"core.hooksPath", std::filesystem::path(c).parent_path().string() + "/hooks"},
       })
    repo.git({"config", key, value});
  std::filesystem::create_directories(std::filesystem::path(c).parent_path() / "hooks");
  for (const std::string hook : {"post-index-change", "reference-transaction", "post-checkout", "fsmonitor-watchman"}) {
    const auto path = std::filesystem::path(c).parent_path() / "hooks" / hook;
    std::filesystem::copy_file(c, path);
    ::chmod(path.c_str(), 0755);
  }
  repo.write("a.txt", "one\nTWO\n");
  repo.write("new.txt", "untracked\n");
  canary.reset();

  // The fixture is hostile indeed: plain git status runs the canary.
  ASSERT_TRUE(run_program({"git", {"status"}, repo.str(), std::nullopt, {}}));
  ASSERT_TRUE(canary.ran());
  canary.reset();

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
