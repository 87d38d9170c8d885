// A repository stopped in a merge, rebase, cherry-pick, revert or bisect,
// made with the git program: the unmerged paths and the operation as git
// shows them, a commit refused until every conflict is resolved, and the
// commit that concludes a merge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "commands/git_commands.hpp"
#include "commands/git_runner.hpp"
#include "commands/git_status.hpp"
#include "git_fixture.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {

bool operator==(const ConflictedFile& a, const ConflictedFile& b) {
  return a.path == b.path && a.kind == b.kind && a.non_utf8 == b.non_utf8;
}
void PrintTo(const ConflictedFile& f, std::ostream* os) {
  *os << f.path << ":" << f.kind << (f.non_utf8 ? " (non-utf8)" : "");
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Repo;

// A git command that is expected to stop (a conflict); answers whether it did.
bool stops(const Repo& repo, std::vector<std::string> args) {
  auto run = run_program({"git", std::move(args), repo.str(), std::nullopt, {}});
  return run && run->exit_code != 0;
}

// The unmerged entries of `git status --porcelain=v1 -z`, with our words
// for git's two letters. A path that is not UTF-8 is listed as we list it:
// the placeholder, marked as naming no file.
std::vector<ConflictedFile> conflicts_git_shows(const Repo& repo) {
  static const std::map<std::string, std::string> kKinds = {
      {"UU", "both-modified"},  {"AA", "both-added"},    {"DD", "both-deleted"},
      {"AU", "added-by-us"},    {"UA", "added-by-them"}, {"DU", "deleted-by-us"},
      {"UD", "deleted-by-them"}};
  const std::string out = repo.git({"status", "--porcelain=v1", "-z", "-uno"});
  std::vector<ConflictedFile> found;
  for (std::size_t at = 0; at < out.size();) {
    const auto end = out.find('\0', at);
    const std::string entry = out.substr(at, end - at);
    at = end + 1;
    const auto kind = kKinds.find(entry.substr(0, 2));
    if (kind == kKinds.end()) continue;
    std::string path = entry.substr(3);
    const bool non_utf8 = !runtime::is_utf8(path);
    if (non_utf8) path = "<non-utf8>";
    found.push_back({path, kind->second, non_utf8});
  }
  return found;
}

// Two branches from one base: main, and "other" checked out at the end.
// Each side's files are written over the base and committed.
void two_sides(Repo& repo, const std::map<std::string, std::string>& base,
               const std::map<std::string, std::string>& ours,
               const std::map<std::string, std::string>& theirs) {
  for (const auto& [file, text] : base) repo.write(file, text);
  repo.commit_all("base");
  repo.git({"switch", "-q", "-c", "other"});
  for (const auto& [file, text] : theirs) repo.write(file, text);
  repo.commit_all("theirs");
  repo.git({"switch", "-q", "main"});
  for (const auto& [file, text] : ours) repo.write(file, text);
  repo.commit_all("ours");
  repo.git({"switch", "-q", "other"});
}

TEST(GitConflicts, OperationAndUnmergedPathsAsGitShowsThem) {
  struct Case {
    const char* name;
    std::function<void(Repo&)> make;
    std::optional<std::string> operation;
    std::size_t conflicts;  // so that git's judge is known to judge something
  };
  // One commit on "other" that both changes a.txt and deletes gone.txt,
  // which main changed: two conflicts wherever it is replayed.
  const auto conflicting = [](Repo& repo) {
    two_sides(repo, {{"a.txt", "base\n"}, {"gone.txt", "base\n"}},
              {{"a.txt", "ours\n"}, {"gone.txt", "ours\n"}}, {{"a.txt", "theirs\n"}});
    repo.git({"rm", "-q", "gone.txt"});
    repo.git({"commit", "-q", "--amend", "--no-edit"});
  };
  const Case cases[] = {
      {"merge",
       [&](Repo& repo) {
         conflicting(repo);
         repo.git({"switch", "-q", "main"});
         ASSERT_TRUE(stops(repo, {"merge", "-q", "other"}));
       },
       "merge", 2},
      {"merge with every conflict resolved",
       [&](Repo& repo) {
         conflicting(repo);
         repo.git({"switch", "-q", "main"});
         ASSERT_TRUE(stops(repo, {"merge", "-q", "other"}));
         repo.git({"add", "-A"});
       },
       "merge", 0},
      {"rebase",
       [&](Repo& repo) {
         conflicting(repo);
         ASSERT_TRUE(stops(repo, {"rebase", "-q", "main"}));
       },
       "rebase", 2},
      {"interactive rebase",
       [&](Repo& repo) {
         conflicting(repo);
         ASSERT_TRUE(stops(repo, {"-c", "sequence.editor=true", "rebase", "-q", "-i", "main"}));
       },
       "rebase", 2},
      {"cherry-pick",
       [&](Repo& repo) {
         conflicting(repo);
         repo.git({"switch", "-q", "main"});
         ASSERT_TRUE(stops(repo, {"cherry-pick", "other"}));
       },
       "cherry-pick", 2},
      {"revert",
       [&](Repo& repo) {
         repo.write("a.txt", "one\n");
         repo.commit_all("one");
         repo.write("a.txt", "two\n");
         repo.commit_all("two");
         repo.write("a.txt", "three\n");
         repo.commit_all("three");
         ASSERT_TRUE(stops(repo, {"revert", "--no-edit", "HEAD~1"}));
       },
       "revert", 1},
      {"bisect",
       [&](Repo& repo) {
         repo.write("a.txt", "one\n");
         repo.commit_all("one");
         repo.git({"bisect", "start", "HEAD", "HEAD~1"});
       },
       "bisect", 0},
      {"a stash popped onto a change of the same lines",
       [&](Repo& repo) {
         repo.write("README", "stashed\n");
         repo.git({"stash", "-q"});
         repo.write("README", "committed\n");
         repo.commit_all("meanwhile");
         ASSERT_TRUE(stops(repo, {"stash", "pop", "-q"}));
       },
       std::nullopt, 1},
      {"nothing under way", [](Repo& repo) { repo.write("README", "changed\n"); }, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo;
    c.make(repo);
    if (::testing::Test::HasFatalFailure()) return;
    const auto want = conflicts_git_shows(repo);
    ASSERT_EQ(want.size(), c.conflicts);
    auto changes = read_changes_status(repo.str());
    ASSERT_TRUE(changes) << changes.error().text;
    EXPECT_EQ(changes->operation, c.operation);
    EXPECT_EQ(changes->conflicts, want);
    auto flat = read_git_status(repo.str());
    ASSERT_TRUE(flat) << flat.error().text;
    EXPECT_EQ(flat->conflicts, want);
    // Each is still listed where git lists it, so nothing is hidden.
    for (const auto& conflict : want)
      EXPECT_TRUE(std::any_of(changes->unstaged.begin(), changes->unstaged.end(),
                              [&](const ChangedFileInfo& f) { return f.path == conflict.path; }))
          << conflict.path;
  }
}

TEST(GitConflicts, EveryKindOfUnmergedPath) {
  Repo repo;
  // Every text its own, so git's rename detection pairs only the renames.
  two_sides(repo,
            {{"uu.txt", "base uu\n"},
             {"dd.txt", "base dd\n"},
             {"ud.txt", "base ud\n"},
             {"du.txt", "base du\n"}},
            {{"uu.txt", "ours uu\n"}, {"aa.txt", "ours aa\n"}, {"ud.txt", "ours ud\n"}},
            {{"uu.txt", "theirs uu\n"}, {"aa.txt", "theirs aa\n"}, {"du.txt", "theirs du\n"}});
  repo.git({"rm", "-q", "ud.txt"});
  repo.git({"mv", "dd.txt", "ua.txt"});
  repo.commit_all("their removals");
  repo.git({"switch", "-q", "main"});
  repo.git({"rm", "-q", "du.txt"});
  repo.git({"mv", "dd.txt", "au.txt"});
  repo.commit_all("our removals");
  ASSERT_TRUE(stops(repo, {"merge", "-q", "other"}));
  auto changes = read_changes_status(repo.str());
  ASSERT_TRUE(changes) << changes.error().text;
  EXPECT_THAT(changes->conflicts, ElementsAre(ConflictedFile{"aa.txt", "both-added"},
                                              ConflictedFile{"au.txt", "added-by-us"},
                                              ConflictedFile{"dd.txt", "both-deleted"},
                                              ConflictedFile{"du.txt", "deleted-by-us"},
                                              ConflictedFile{"ua.txt", "added-by-them"},
                                              ConflictedFile{"ud.txt", "deleted-by-them"},
                                              ConflictedFile{"uu.txt", "both-modified"}));
  EXPECT_EQ(changes->conflicts, conflicts_git_shows(repo));
}

std::string parents(const Repo& repo) {
  auto line = repo.git({"log", "-1", "--format=%P"});
  if (!line.empty()) line.pop_back();
  return line;
}

TEST(GitConflicts, CommitRefusedUntilResolvedThenConcludesTheMerge) {
  Repo repo;
  two_sides(repo, {{"a.txt", "base\n"}, {"b.txt", "base\n"}},
            {{"a.txt", "ours\n"}, {"b.txt", "ours\n"}},
            {{"a.txt", "theirs\n"}, {"b.txt", "theirs\n"}});
  const std::string theirs = repo.head();
  repo.git({"switch", "-q", "main"});
  const std::string ours = repo.head();
  ASSERT_TRUE(stops(repo, {"merge", "-q", "other"}));

  auto refused = git_commit(repo.str(), "merge");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Resolve 2 conflicted files before committing");
  repo.write("a.txt", "resolved\n");
  ASSERT_TRUE(git_stage_file(repo.str(), "a.txt"));
  EXPECT_EQ(git_commit(repo.str(), "merge").error().text,
            "Resolve 1 conflicted file before committing");
  EXPECT_EQ(repo.head(), ours);
  EXPECT_TRUE(std::filesystem::exists(repo.path() / ".git/MERGE_HEAD"));

  // Our side kept as it was: nothing differs from HEAD, and the merge is
  // still concluded by a commit.
  repo.write("b.txt", "ours\n");
  ASSERT_TRUE(git_stage_file(repo.str(), "b.txt"));
  auto done = git_commit(repo.str(), "merge other");
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(parents(repo), ours + " " + theirs);
  EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git/MERGE_HEAD"));
  auto after = read_changes_status(repo.str());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->operation, std::nullopt);
  EXPECT_THAT(after->conflicts, IsEmpty());
  EXPECT_THAT(after->unstaged, IsEmpty());
}

TEST(GitConflicts, ACherryPickIsConcludedByTheCommitWithOneParent) {
  Repo repo;
  two_sides(repo, {{"a.txt", "base\n"}}, {{"a.txt", "ours\n"}}, {{"a.txt", "theirs\n"}});
  repo.git({"switch", "-q", "main"});
  const std::string ours = repo.head();
  ASSERT_TRUE(stops(repo, {"cherry-pick", "other"}));
  EXPECT_EQ(git_commit(repo.str(), "picked").error().text,
            "Resolve 1 conflicted file before committing");
  repo.write("a.txt", "both\n");
  ASSERT_TRUE(git_stage_all(repo.str()));
  ASSERT_TRUE(git_commit(repo.str(), "picked"));
  EXPECT_EQ(parents(repo), ours);
  EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git/CHERRY_PICK_HEAD"));
  EXPECT_EQ(read_changes_status(repo.str())->operation, std::nullopt);
}

// Names that read as an option, a shell command, two lines, or no text at
// all: each is one conflict, and nothing they say is run.
TEST(GitConflicts, HostileNames) {
  const std::vector<std::string> names = {"-f", "x;touch P", "two\nlines", "bad\xff\xfe.txt"};
  Repo repo;
  std::map<std::string, std::string> base, ours, theirs;
  for (const auto& name : names) {
    base[name] = "base\n";
    ours[name] = "ours\n";
    theirs[name] = "theirs\n";
  }
  two_sides(repo, base, ours, theirs);
  const std::string theirs_head = repo.head();
  repo.git({"switch", "-q", "main"});
  const std::string ours_head = repo.head();
  ASSERT_TRUE(stops(repo, {"merge", "-q", "other"}));

  auto changes = read_changes_status(repo.str());
  ASSERT_TRUE(changes) << changes.error().text;
  EXPECT_THAT(changes->conflicts, ElementsAre(ConflictedFile{"-f", "both-modified"},
                                              ConflictedFile{"<non-utf8>", "both-modified", true},
                                              ConflictedFile{"two\nlines", "both-modified"},
                                              ConflictedFile{"x;touch P", "both-modified"}));
  EXPECT_EQ(changes->conflicts, conflicts_git_shows(repo));
  EXPECT_EQ(git_commit(repo.str(), "merge").error().text,
            "Resolve 4 conflicted files before committing");

  for (const std::string name : {"x;touch P", "two\nlines"}) {
    repo.write(name, "resolved\n");
    ASSERT_TRUE(git_stage_file(repo.str(), name)) << name;
  }
  EXPECT_EQ(git_commit(repo.str(), "merge").error().text,
            "Resolve 2 conflicted files before committing");
  // "-f" cannot be named to the staging command, nor the name that is no
  // text: both are staged with everything else.
  ASSERT_TRUE(git_stage_all(repo.str()));
  ASSERT_TRUE(git_commit(repo.str(), "merge"));
  EXPECT_EQ(parents(repo), ours_head + " " + theirs_head);
  EXPECT_FALSE(std::filesystem::exists(repo.path() / "P"));
}

}  // namespace
}  // namespace quorvane::commands
