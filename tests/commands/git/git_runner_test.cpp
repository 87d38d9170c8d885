/*
 * Tests the layer that starts git and other programs, from the text checks on paths and branch
 * names, through the PATH lookup, to running a child and collecting its output. The checks are
 * called directly, while run_git and run_program start real programs in temporary folders. run_git
 * adds the folder check and turns a failing exit into an error with git's text; run_program hands
 * back output and exit code. One test replaces PATH for the whole process and must put it back.
 */
#include "commands/git_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/git_checks.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

using testing::Repo;
using testing::TempDir;

struct PathCase {
  std::string path;
  std::string error;  // empty: accepted
};

TEST(GitChecks, RelativePathRule) {
  // Any ".." is refused, even inside a name such as "a..b". "-.." gets the traversal error, so
  // that check comes before the one for a leading dash. A drive letter counts as absolute just
  // when a slash or backslash follows, so "C:x" passes.
  const PathCase cases[] = {
      {"", ""},
      {"src/a.rs", ""},
      {"\\x", ""},
      {"C:x", ""},
      {"dir/with space/f", ""},
      {"a..b", "Path traversal not allowed"},
      {"../x", "Path traversal not allowed"},
      {"-..", "Path traversal not allowed"},
      {"-x", "Path cannot start with -"},
      {"C:\\x", "Absolute paths not allowed"},
      {"C:/x", "Absolute paths not allowed"},
      {"//server/share", "Absolute paths not allowed"},
      {"\\\\?\\C:\\x", "Absolute paths not allowed"},
      // Rooted on this system, so it would leave the repository.
      {"/etc/passwd", "Absolute paths not allowed"},
      {std::string("a\0b", 3), "Null bytes not allowed in path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = validate_relative_path(c.path);
    if (c.error.empty())
      EXPECT_TRUE(r);
    else
      EXPECT_EQ(r.error().text, c.error);
  }
}

TEST(GitChecks, BranchNameRule) {
  // This check is narrower than git's own rules: the empty name, a tab and "x~1" pass it, though
  // git takes none of them as a branch name.
  for (std::string ok : {"", "feature/x", "a\tb", "x~1", "v1.0"}) EXPECT_TRUE(validate_branch_name(ok)) << ok;
  for (std::string bad : {"a b", "a..b", "-x", "--output=CANARY", ".."}) {
    auto r = validate_branch_name(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text, "Invalid branch name");
  }
}

TEST(GitChecks, RepoPathMustBeAnExistingFolder) {
  TempDir dir;
  testing::write_file(dir.path() / "file", "x");
  EXPECT_TRUE(validate_repo_path(dir.str()));
  EXPECT_EQ(validate_repo_path(dir.str() + "/missing").error().text,
            "Path does not exist: " + dir.str() + "/missing");
  EXPECT_EQ(validate_repo_path(dir.str() + "/file").error().text,
            "Path is not a directory: " + dir.str() + "/file");
}

TEST(FindProgram, SkipsEmptyAndRelativeFoldersAndNeedsTheExecuteBit) {
  TempDir dir;
  const auto bin = dir.path() / "bin";
  testing::write_file(bin / "tool", "#!/bin/sh\n");
  testing::write_file(bin / "plain", "data");
  ::chmod((bin / "tool").c_str(), 0755);
  const std::string folder = bin.string();
  // The two empty entries, which a shell would read as the current folder, and the relative one
  // are skipped; the absolute folder is used.
  EXPECT_EQ(find_program("tool", "::relative:" + folder), folder + "/tool");
  EXPECT_EQ(find_program("plain", folder), std::nullopt);
  EXPECT_EQ(find_program("tool", ""), std::nullopt);
  // The file exists and can be executed, but a name holding a slash is not looked up.
  EXPECT_EQ(find_program("bin/tool", dir.str()), std::nullopt);
}

TEST(RunGit, OutputIsKeptWholeAndFailuresCarryGitsOwnText) {
  Repo repo;
  // Success: the output untouched, trailing line break included.
  EXPECT_EQ(run_git(repo.str(), GitArgv().word("rev-parse").word("--abbrev-ref").word("HEAD")), "main\n");
  // No tags means no output, which is still a success.
  EXPECT_EQ(run_git(repo.str(), GitArgv().word("tag").word("-l")), "");
  // Failure: standard error.
  auto bad = run_git(repo.str(), GitArgv().word("switch").word("--").word("nope"));
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().text, ::testing::HasSubstr("nope"));
  // Failure reported on standard output alone.
  auto nothing = run_git(repo.str(), GitArgv().word("commit").word("-m").value("x"));
  ASSERT_FALSE(nothing);
  EXPECT_THAT(nothing.error().text, ::testing::HasSubstr("nothing to commit"));
  // Bytes that are not UTF-8 come back replaced.
  repo.write("latin1", "caf\xE9\n");
  repo.commit_all("latin1");
  // The lone byte E9 is not valid UTF-8 and comes back as EF BF BD, the replacement character.
  EXPECT_EQ(run_git(repo.str(), GitArgv().word("cat-file").word("-p").word("HEAD:latin1")), "caf\xEF\xBF\xBD\n");
}

TEST(RunGit, FolderCheckComesFirstAndAMissingGitIsReported) {
  TempDir dir;
  EXPECT_EQ(run_git(dir.str() + "/nope", GitArgv().word("status")).error().text,
            "Path does not exist: " + dir.str() + "/nope");
  // Copied into a string because setenv may invalidate the pointer getenv returned. PATH is
  // restored before the first assertion, so a failure cannot leave it changed for later tests.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", dir.str().c_str(), 1);
  auto missing = run_git(dir.str(), GitArgv().word("status"));
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "Failed to run git: No such file or directory");
}

TEST(RunProgram, ChildHasNoTerminalNoPromptAndAClosedInput) {
  TempDir dir;
  // A program that would wait on its input or a terminal gets neither.
  ProgramCall call{"sh",
                   {"-c", "cat; echo \"prompt=$GIT_TERMINAL_PROMPT\"; tty >/dev/null 2>&1 || echo no-tty"},
                   dir.str(), std::nullopt, {}};
  // cat ends at once because its input is already at the end; with an open input this call would
  // hang.
  auto out = run_program(call);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "prompt=0\nno-tty\n");
  // Fed input reaches it whole, also past a pipe's buffer.
  const std::string big(300000, 'x');
  auto fed = run_program({"wc", {"-c"}, dir.str(), big, {}});
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->out, "300000\n");
  // A child that leaves without reading its input is no crash.
  auto early = run_program({"true", {}, dir.str(), big, {}});
  ASSERT_TRUE(early);
  EXPECT_EQ(early->exit_code, 0);
  // An argument with NUL cannot be passed whole, so it is refused.
  EXPECT_FALSE(run_program({"true", {std::string("a\0b", 3)}, dir.str(), std::nullopt, {}}));
}

}  // namespace
}  // namespace quorvane::commands
