// The git panel's road through the host, as the interface calls it: status,
// staging, a commit, a diff against a base branch, the branch list; file
// names that read as patterns, and a repository that names programs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>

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

// git's own view of the tree: "XY path" per entry, names taken whole.
std::set<std::string> porcelain(const Repo& repo) {
  const std::string out = repo.git({"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  std::set<std::string> entries;
  for (std::size_t at = 0; at < out.size();) {
    const auto end = out.find('\0', at);
    entries.insert(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return entries;
}

// The entries that are not about `path`.
std::set<std::string> others(const std::set<std::string>& entries, const std::string& path) {
  std::set<std::string> rest;
  for (const auto& e : entries)
    if (e.substr(3) != path) rest.insert(e);
  return rest;
}

// File names that read as patterns or pathspec magic, each beside the files
// the pattern would match. Staging, unstaging and discarding one touches
// that file alone, whether it is tracked or not; git is the judge.
TEST(HostGit, FilePathsReachGitLiterally) {
  enum class Kind { kTracked, kUntracked, kMissing };
  std::vector<std::pair<std::string, Kind>> cases;
  for (const std::string name : {"a[1].txt", "log[1].txt", "photo[1].png", "[ab].txt", "*", "**", "*.txt", "?",
                                 "b?txt", "dir/*", "\\*", ":memo.txt", ":/memo.txt", ":!memo.txt", ":^a1.txt",
                                 ":(glob)*", ":(icase)MEMO.TXT", ":(top)memo.txt"}) {
    cases.emplace_back(name, Kind::kTracked);
    cases.emplace_back(name, Kind::kUntracked);
  }
  // Names no file has: every call leaves the tree as it was.
  for (const std::string name : {":/", ":(exclude)x"}) cases.emplace_back(name, Kind::kMissing);
  // Tracked files are modified, untracked ones are new: every one shows.
  const std::vector<std::string> tracked = {"a1.txt", "a.txt", "b.txt", "memo.txt", "MEMO.TXT", "photo1.png",
                                            "bXtxt", "x", "dir/x.txt"};
  const std::vector<std::string> untracked = {"log1.txt", "bYtxt", "c.txt", "dir/y.txt"};
  testing::HostProcess host;
  int id = 0;
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name + (kind == Kind::kTracked ? " (tracked)" : kind == Kind::kUntracked ? " (untracked)" : ""));
    Repo repo;
    for (const auto& f : tracked) repo.write(f, "committed\n");
    if (kind == Kind::kTracked) repo.write(name, "committed\n");
    repo.commit_all("decoys");
    for (const auto& f : tracked) repo.write(f, "changed\n");
    for (const auto& f : untracked) repo.write(f, "new\n");
    if (kind != Kind::kMissing) repo.write(name, "changed\n");
    const auto start = porcelain(repo);
    ASSERT_EQ(others(start, name).size(), tracked.size() + untracked.size());

    // `own`: the entry git shows for the file afterwards, "" for none.
    auto step = [&, &name = name](const std::string& cmd, const std::string& own) {
      SCOPED_TRACE(cmd);
      const auto answer = ask(host, ++id, cmd, {{"repoPath", repo.str()}, {"filePath", name}});
      if (kind != Kind::kMissing) {
        EXPECT_TRUE(answer.contains("ok")) << json::dump(answer);
      }
      const auto now = porcelain(repo);
      const auto rest = others(now, name);
      EXPECT_EQ(rest, others(start, name));
      std::set<std::string> mine;
      std::set_difference(now.begin(), now.end(), rest.begin(), rest.end(), std::inserter(mine, mine.end()));
      EXPECT_EQ(mine, own.empty() ? std::set<std::string>{} : std::set<std::string>{own + name});
    };
    const bool is_tracked = kind == Kind::kTracked;
    step("git_stage_file", kind == Kind::kMissing ? "" : is_tracked ? "M  " : "A  ");
    step("git_unstage_file", kind == Kind::kMissing ? "" : is_tracked ? " M " : "?? ");
    step("git_discard_file", "");
    EXPECT_EQ(std::filesystem::exists(repo.path() / name), is_tracked);
    if (is_tracked) {
      EXPECT_EQ(repo.read(name), "committed\n");
    }
  }
}

// A repository unpacked from an archive names a program in every key git
// could start one from, and signs its HEAD. The interface reads it the
// way the panel and the sidebar do (hovering a workspace card reads the last
// commit): the program never runs. The commands the user starts still run
// the repository's hooks.
TEST(HostGit, ReadingAHostileRepositoryRunsNothingOfIts) {
  commands::testing::Canary canary;
  Repo repo;
  commands::testing::make_hostile(repo, canary);
  const json::Value path = repo.str();
  testing::HostProcess host;
  int id = 0;
  const json::Value head = "Head";
  const json::Value base = {{"AgainstBase", "main"}};
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json::Value>>{
           {"git_log_one", {{"repoPath", path}}},
           {"get_git_status", {{"repoPath", path}}},
           {"get_changes_status", {{"repoPath", path}}},
           {"git_clear_status_cache", {{"repoPath", path}}},
           {"git_list_branches", {{"repoPath", path}}},
           {"git_get_ahead_behind", {{"repoPath", path}}},
           {"git_worktree_list", {{"repoPath", path}}},
           {"get_file_diff", {{"repoPath", path}, {"filePath", "a.txt"}, {"staged", false}}},
           {"get_file_diff_with_base", {{"repoPath", path}, {"filePath", "a.txt"}, {"base", head}}},
           {"get_file_diff_with_base", {{"repoPath", path}, {"filePath", "a.txt"}, {"base", base}}},
           {"get_file_patch_with_base", {{"repoPath", path}, {"filePath", "a.txt"}, {"base", head}}},
           {"git_get_pr_status", {{"repoPath", path}}},
       }) {
    SCOPED_TRACE(cmd);
    const auto answer = ask(host, ++id, cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << json::dump(answer);
    if (cmd == "git_log_one") {
      EXPECT_EQ(answer["ok"]["message"], "signed") << json::dump(answer);
    }
    EXPECT_FALSE(canary.ran());
    canary.reset();
  }
  // Staging is the user's own act: git runs the repository's filter and
  // hooks as it always does (here the filter is no real one, so git's answer
  // is an error, as it would be in a terminal).
  (void)ask(host, ++id, "git_stage_file", {{"repoPath", path}, {"filePath", "new.txt"}});
  EXPECT_TRUE(canary.ran());
}

// The commands the user starts run the repository's hooks, as git in a
// terminal would, but never its fsmonitor program.
TEST(HostGit, UserCommandsRunHooksButNoFsmonitor) {
  commands::testing::Canary fsmonitor;
  commands::testing::Canary hook;
  Repo repo;
  repo.git({"config", "core.fsmonitor", fsmonitor.script()});
  std::filesystem::copy_file(hook.script(), repo.path() / ".git/hooks/pre-commit");
  repo.write("README", "changed\n");
  repo.write("new.txt", "new\n");
  testing::HostProcess host({{"GIT_AUTHOR_NAME", "Host User"},
                             {"GIT_AUTHOR_EMAIL", "host@example.com"},
                             {"GIT_COMMITTER_NAME", "Host User"},
                             {"GIT_COMMITTER_EMAIL", "host@example.com"}});
  const json::Value path = repo.str();
  int id = 0;
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json::Value>>{
           {"git_stage_file", {{"repoPath", path}, {"filePath", "README"}}},
           {"git_unstage_file", {{"repoPath", path}, {"filePath", "README"}}},
           {"git_stage_all", {{"repoPath", path}}},
           {"git_unstage_all", {{"repoPath", path}}},
           {"git_discard_file", {{"repoPath", path}, {"filePath", "README"}}},
           {"git_stage_file", {{"repoPath", path}, {"filePath", "new.txt"}}},
           {"git_commit", {{"repoPath", path}, {"message", "hooked"}}},
           {"git_create_branch", {{"repoPath", path}, {"name", "topic"}}},
           {"git_switch_branch", {{"repoPath", path}, {"name", "main"}}},
           {"git_discard_all_unstaged", {{"repoPath", path}}},
       }) {
    SCOPED_TRACE(cmd);
    const auto answer = ask(host, ++id, cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << json::dump(answer);
    EXPECT_FALSE(fsmonitor.ran());
  }
  EXPECT_TRUE(hook.ran());
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "hooked\n");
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
  EXPECT_EQ(
      json::dump(status),
      R"({"id":1,"ok":{"branch":"main","is_git_repo":true,"is_detached":false,"staged":[],)"
      R"("unstaged":[{"path":"README","status":"modified","non_utf8":false}],"ahead":0,"behind":0,"has_upstream":false,)"
      R"("conflicts":[],"operation":null}})");

  EXPECT_EQ(json::dump(ask(host, 2, "git_stage_file", {{"repoPath", path}, {"filePath", "README"}})),
            R"({"id":2,"ok":null})");
  // The write dropped the cached status: the next read sees the staged file.
  status = ask(host, 3, "get_changes_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(status["ok"]["staged"]), R"([{"path":"README","status":"modified","non_utf8":false}])");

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
  ASSERT_TRUE(repo.merge_with_conflict("README", "hello\nours\n", "hello\ntheirs\n"));
  // A new file, one line of it not UTF-8: the answer stays JSON.
  repo.write("notes/new.txt", "first\nsecond \xff\n");
  ASSERT_EQ(repo.git({"status", "--porcelain=v1", "-uall"}), "UU README\n?? notes/new.txt\n");
  testing::HostProcess host;
  const json::Value path = repo.str();

  auto status = ask(host, 1, "get_changes_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(status["ok"]["staged"]), "[]");
  EXPECT_EQ(json::dump(status["ok"]["unstaged"]),
            R"([{"path":"README","status":"modified","non_utf8":false},{"path":"notes/new.txt","status":"added","non_utf8":false}])");
  // Said as a conflict too, with the merge under way; no commit is made of it.
  EXPECT_EQ(json::dump(status["ok"]["conflicts"]), R"([{"path":"README","kind":"both-modified","non_utf8":false}])");
  EXPECT_EQ(status["ok"]["operation"], "merge");
  auto flat = ask(host, 2, "get_git_status", {{"repoPath", path}});
  EXPECT_EQ(json::dump(flat["ok"]["changed_files"]),
            R"([{"path":"README","status":"modified","non_utf8":false},{"path":"notes/new.txt","status":"new","non_utf8":false}])");
  EXPECT_EQ(json::dump(flat["ok"]["conflicts"]), R"([{"path":"README","kind":"both-modified","non_utf8":false}])");
  const std::string head = repo.head();
  auto refused = ask(host, 7, "git_commit", {{"repoPath", path}, {"message", "merge"}});
  EXPECT_EQ(json::dump(refused), R"({"id":7,"err":"Resolve 1 conflicted file before committing"})");
  EXPECT_EQ(repo.head(), head);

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

// The rows of a status answer's list as "path status [non-utf8]".
std::multiset<std::string> rows(const json::Value& list) {
  std::multiset<std::string> out;
  for (const auto& f : list)
    out.insert(f.at("path").get<std::string>() + " " + f.at("status").get<std::string>() +
               (f.at("non_utf8").get<bool>() ? " [non-utf8]" : ""));
  return out;
}

// Every path that is not UTF-8 became the text "<non-utf8>", and Discard on
// such a row discarded a file really named so. Those rows are now marked as
// naming no file; the real "<non-utf8>" is not, and staging, diffing and
// discarding it reach it alone, git being the judge.
TEST(HostGit, PathsThatAreNotUtf8AreMarkedAndThePlaceholderNamesOnlyItsOwnFile) {
  Repo repo;
  repo.write("caf\xE9.txt", "committed\n");
  repo.write("gone-\xE9.txt", "committed\n");
  repo.write("<non-utf8>", "committed\n");
  repo.commit_all("names");
  repo.write("caf\xE9.txt", "changed\n");
  std::filesystem::remove(repo.path() / "gone-\xE9.txt");
  repo.write("<non-utf8>", "changed\n");
  const std::set<std::string> latin1 = {" M caf\xE9.txt", " D gone-\xE9.txt"};
  auto latin1_untouched = [&] {
    const auto now = porcelain(repo);
    for (const auto& entry : latin1) EXPECT_EQ(now.count(entry), 1u) << entry;
    EXPECT_EQ(repo.read("caf\xE9.txt"), "changed\n");
    EXPECT_FALSE(std::filesystem::exists(repo.path() / "gone-\xE9.txt"));
  };
  testing::HostProcess host;
  const json::Value path = repo.str();
  int id = 0;

  auto status = ask(host, ++id, "get_changes_status", {{"repoPath", path}});
  EXPECT_EQ(rows(status["ok"]["unstaged"]),
            (std::multiset<std::string>{"<non-utf8> modified", "<non-utf8> modified [non-utf8]",
                                        "<non-utf8> deleted [non-utf8]"}))
      << json::dump(status);
  const auto flat = ask(host, ++id, "get_git_status", {{"repoPath", path}});
  EXPECT_EQ(rows(flat["ok"]["changed_files"]),
            (std::multiset<std::string>{"<non-utf8> modified", "<non-utf8> modified [non-utf8]",
                                        "<non-utf8> deleted [non-utf8]"}))
      << json::dump(flat);

  const json::Value file = {{"repoPath", path}, {"filePath", "<non-utf8>"}};
  EXPECT_TRUE(ask(host, ++id, "git_stage_file", file).contains("ok"));
  EXPECT_EQ(porcelain(repo), (std::set<std::string>{"M  <non-utf8>", " M caf\xE9.txt", " D gone-\xE9.txt"}));
  EXPECT_TRUE(ask(host, ++id, "git_unstage_file", file).contains("ok"));
  latin1_untouched();
  auto diff = ask(host, ++id, "get_file_diff", {{"repoPath", path}, {"filePath", "<non-utf8>"}, {"staged", false}});
  ASSERT_TRUE(diff.contains("ok")) << json::dump(diff);
  EXPECT_EQ(diff["ok"]["path"], "<non-utf8>");
  EXPECT_EQ(diff["ok"]["additions"], 1);
  EXPECT_TRUE(ask(host, ++id, "git_discard_file", file).contains("ok"));
  EXPECT_EQ(porcelain(repo), latin1);
  EXPECT_EQ(repo.read("<non-utf8>"), "committed\n");
  latin1_untouched();
}

// The tree's git marks: the placeholder of a changed Latin-1 file lent its
// mark to the unchanged file really named "<non-utf8>", and the Latin-1
// file took the mark of its changed U+FFFD lookalike. A mark now goes only
// to the entry it is about.
TEST(HostGit, TreeMarksGoOnlyToTheFileTheyAreAbout) {
  Repo repo;
  const std::string fffd = "\xEF\xBF\xBD";
  repo.write("lookalike-\xE9.txt", "committed\n");
  repo.write("lookalike-" + fffd + ".txt", "committed\n");
  repo.write("<non-utf8>", "committed\n");
  repo.commit_all("names");
  testing::HostProcess host;
  int id = 0;
  // "relative_path mark [non-utf8]" for every file.
  auto marks = [&] {
    const auto tree = ask(host, ++id, "list_project_tree", {{"projectPath", repo.str()}, {"repoPath", repo.str()}});
    std::multiset<std::string> out;
    for (const auto& e : tree.at("ok"))
      out.insert(e.at("relative_path").get<std::string>() + " " +
                 (e.at("git_status").is_null() ? "-" : e.at("git_status").get<std::string>()) +
                 (e.at("non_utf8").get<bool>() ? " [non-utf8]" : ""));
    return out;
  };
  repo.write("lookalike-\xE9.txt", "changed\n");
  EXPECT_EQ(marks(), (std::multiset<std::string>{"README -", "<non-utf8> -", "lookalike-" + fffd + ".txt -",
                                                 "lookalike-" + fffd + ".txt - [non-utf8]"}));
  repo.write("lookalike-" + fffd + ".txt", "changed\n");
  EXPECT_EQ(marks(), (std::multiset<std::string>{"README -", "<non-utf8> -", "lookalike-" + fffd + ".txt modified",
                                                 "lookalike-" + fffd + ".txt - [non-utf8]"}));
}

}  // namespace
}  // namespace quorvane
