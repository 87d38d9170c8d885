// The git panel's road through the host, as the interface calls it: status,
// staging, a commit, a diff against a base branch, the branch list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define QUORVANE_GIT_FIXTURE_KEEPS_ENVIRONMENT
#include "../commands/git/git_fixture.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using commands::testing::Repo;

json::Value ask(testing::HostProcess& host, int id, const std::string& cmd, json::Value args) {
  host.send_line(json::dump(json::Value{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}));
  const auto line = host.read_line(std::chrono::seconds(30));
  EXPECT_TRUE(line) << "no answer to " << cmd;
  auto parsed = json::parse(line.value_or("{}"));
  EXPECT_TRUE(parsed);
  return parsed.value_or(json::Value::object());
}

TEST(HostGit, StatusStageCommitDiffAndBranches) {
  Repo repo;
  repo.write("README", "hello\nworld\n");
  testing::HostProcess host({{"GIT_AUTHOR_NAME", "Host User"},
                             {"GIT_AUTHOR_EMAIL", "host@example.com"},
                             {"GIT_COMMITTER_NAME", "Host User"},
                             {"GIT_COMMITTER_EMAIL", "host@example.com"}});
  const json::Value path = repo.str();

  auto status = ask(host, 1, "get_changes_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(status),
            R"({"id":1,"ok":{"branch":"main","is_git_repo":true,"is_detached":false,"staged":[],)"
            R"("unstaged":[{"path":"README","status":"modified"}],"ahead":0,"behind":0,"has_upstream":false}})");

  EXPECT_EQ(json::dump(ask(host, 2, "git_stage_file", {{"repoPath", path}, {"filePath", "README"}})),
            R"({"id":2,"ok":null})");
  // The write dropped the cached status: the next read sees the staged file.
  status = ask(host, 3, "get_changes_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(status["ok"]["staged"]), R"([{"path":"README","status":"modified"}])");

  auto committed = ask(host, 4, "git_commit", {{"repoPath", path}, {"message", "second"}});
  ASSERT_TRUE(committed.contains("ok")) << json::dump(committed);
  EXPECT_NE(committed["ok"].get<std::string>().find("second"), std::string::npos);

  repo.git({"switch", "-q", "-c", "topic"});
  repo.write("README", "hello\nworld\nagain\n");
  auto diff = ask(host, 5, "get_file_diff_with_base",
                  {{"repoPath", path}, {"filePath", "README"}, {"base", {{"AgainstBase", "main"}}}});
  ASSERT_TRUE(diff.contains("ok")) << json::dump(diff);
  EXPECT_EQ(diff["ok"]["status"], "modified");
  EXPECT_EQ(diff["ok"]["additions"], 1);
  EXPECT_EQ(diff["ok"]["hunks"][0]["lines"][0]["origin"], " ");
  EXPECT_TRUE(diff["ok"]["hunks"][0]["lines"].back()["old_lineno"].is_null());

  EXPECT_EQ(json::dump(ask(host, 6, "git_list_branches", {{"repoPath", path}})),
            R"({"id":6,"ok":[{"name":"main","is_current":false,"is_remote":false,"upstream":null},)"
            R"({"name":"topic","is_current":true,"is_remote":false,"upstream":null}]})");
  EXPECT_EQ(json::dump(ask(host, 7, "git_create_branch", {{"repoPath", path}, {"name", "-x"}})),
            R"({"id":7,"err":"Invalid branch name"})");
  EXPECT_EQ(json::dump(ask(host, 8, "get_file_diff_with_base", {{"repoPath", path}, {"filePath", "README"}, {"base", "staged"}})),
            R"({"id":8,"err":"invalid args `base` for command `get_file_diff_with_base`: unknown variant `staged`, expected one of `Staged`, `Unstaged`, `Head`, `AgainstBase`"})");
}

// After a pull or merge stops on a conflict, the panel used to show a clean
// repository, so "stage all" and a commit took the markers in unseen; a new
// file's diff showed no line of it.
TEST(HostGit, AConflictAndANewFileShowInThePanelAndTheirDiffs) {
  Repo repo;
  repo.git({"switch", "-q", "-c", "other"});
  repo.write("README", "hello\ntheirs\n");
  repo.commit_all("theirs");
  repo.git({"switch", "-q", "main"});
  repo.write("README", "hello\nours\n");
  repo.commit_all("ours");
  auto merge = commands::run_program({"git", {"merge", "-q", "other"}, repo.str(), std::nullopt, {}});
  ASSERT_TRUE(merge);
  ASSERT_NE(merge->exit_code, 0);
  // A new file, one line of it not UTF-8: the answer stays JSON.
  repo.write("notes/new.txt", "first\nsecond \xff\n");
  ASSERT_EQ(repo.git({"status", "--porcelain=v1", "-uall"}), "UU README\n?? notes/new.txt\n");
  testing::HostProcess host;
  const json::Value path = repo.str();

  auto status = ask(host, 1, "get_changes_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(status["ok"]["staged"]), "[]");
  EXPECT_EQ(json::dump(status["ok"]["unstaged"]),
            R"([{"path":"README","status":"modified"},{"path":"notes/new.txt","status":"added"}])");
  auto flat = ask(host, 2, "get_git_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(flat["ok"]["changed_files"]),
            R"([{"path":"README","status":"modified"},{"path":"notes/new.txt","status":"new"}])");

  // The panel opens an unstaged file's diff against the index.
  auto conflict = ask(host, 3, "get_file_diff_with_base",
                      {{"repoPath", path}, {"filePath", "README"}, {"base", "Unstaged"}});
  ASSERT_TRUE(conflict.contains("ok")) << json::dump(conflict);
  EXPECT_EQ(conflict["ok"]["status"], "modified");
  std::vector<std::string> lines;
  for (const auto& line : conflict["ok"]["hunks"][0]["lines"])
    lines.push_back(line["origin"].get<std::string>() + line["content"].get<std::string>());
  EXPECT_EQ(lines, (std::vector<std::string>{" hello", "+<<<<<<< HEAD", " ours", "+=======", "+theirs",
                                             "+>>>>>>> other"}));
  auto patch = ask(host, 4, "get_file_patch_with_base",
                   {{"repoPath", path}, {"filePath", "README"}, {"base", "Unstaged"}});
  EXPECT_EQ(patch["ok"], repo.git({"diff", "HEAD", "--", "README"}));

  auto fresh = ask(host, 5, "get_file_diff_with_base",
                   {{"repoPath", path}, {"filePath", "notes/new.txt"}, {"base", "Unstaged"}});
  ASSERT_TRUE(fresh.contains("ok")) << json::dump(fresh);
  EXPECT_EQ(fresh["ok"]["status"], "added");
  EXPECT_EQ(fresh["ok"]["additions"], 2);
  EXPECT_EQ(fresh["ok"]["hunks"][0]["lines"][0]["content"], "first");
  EXPECT_EQ(fresh["ok"]["hunks"][0]["lines"][1]["content"], "second \uFFFD");
  auto fresh_patch = ask(host, 6, "get_file_patch_with_base",
                         {{"repoPath", path}, {"filePath", "notes/new.txt"}, {"base", "Head"}});
  EXPECT_THAT(fresh_patch["ok"].get<std::string>(),
              ::testing::EndsWith("--- /dev/null\n+++ b/notes/new.txt\n@@ -0,0 +1,2 @@\n+first\n+second \uFFFD\n"));
}

TEST(HostGit, ASha256RepositoryIsReportedNotTakenForAPlainFolder) {
  commands::testing::TempDir dir;
  commands::testing::git_in(dir.path(), {"init", "-q", "--object-format=sha256"});
  testing::HostProcess host;
  auto status = ask(host, 1, "get_changes_status", {{"repoPath", dir.str()}});
  ASSERT_TRUE(status.contains("err")) << json::dump(status);
  EXPECT_THAT(status["err"].get<std::string>(),
              ::testing::StartsWith("Cannot read this repository: it uses SHA-256 object names"));
}

}  // namespace
}  // namespace quorvane
