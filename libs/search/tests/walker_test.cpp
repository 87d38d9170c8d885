// The walk over real folders: hidden names, the ignore sources inside and
// outside a repository, precedence, links and unreadable folders.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "search/walker.hpp"
#include "temp_tree.hpp"

namespace quorvane::search {
namespace {

using testing::TempTree;

// Walks folders built on disk and compares the items passed to the callback with the expected
// ones. walked() keeps the walk order and marks folders with a slash at the end, and walked_set()
// drops the order for tests that are only about which names appear; tests on links, errors and
// single roots read the items themselves. The options made here are the default for both helpers
// and keep the git excludes of whoever runs the tests out of the results.
WalkOptions no_global() {
  WalkOptions o;
  o.locate_global_excludes = false;
  return o;
}

// Relative paths of the files and folders walked, in walk order.
std::vector<std::string> walked(const std::string& root, const WalkOptions& options = no_global()) {
  std::vector<std::string> out;
  walk(root, options, [&](const WalkItem& item) {
    // Error items are left out, so in these lists an entry that failed looks the same as one that
    // was skipped.
    if (item.error == 0) out.push_back(item.relative + (item.kind == EntryKind::kDir ? "/" : ""));
    return true;
  });
  return out;
}

std::set<std::string> walked_set(const std::string& root, const WalkOptions& options = no_global()) {
  const auto v = walked(root, options);
  return {v.begin(), v.end()};
}

TEST(Walker, SkipsHiddenNamesWithEverythingBelowThem) {
  TempTree t;
  t.write(".env", "x");
  t.write(".github/workflows/ci.yml");
  t.write("src/.cache/blob");
  t.write("src/main.c");
  EXPECT_EQ(walked_set(t.root()), (std::set<std::string>{"src/", "src/main.c"}));
}

TEST(Walker, GitRulesCountOnlyInsideARepositoryWhileDotIgnoreCountsEverywhere) {
  TempTree t;
  t.write(".gitignore", "*.log\n");
  t.write(".ignore", "*.tmp\n");
  t.write("a.log");
  t.write("a.tmp");
  t.write("a.txt");
  EXPECT_EQ(walked_set(t.root()), (std::set<std::string>{"a.log", "a.txt"}));
  // From here on the folder is a repository: .gitignore now drops a.log and info/exclude drops
  // a.txt, while a.tmp was already gone through .ignore.
  t.mkdir(".git/info");
  t.write(".git/info/exclude", "a.txt\n");
  EXPECT_EQ(walked_set(t.root()), (std::set<std::string>{}));
}

TEST(Walker, DeeperFilesAndDotIgnoreWinAndAnIgnoredFolderIsNotEntered) {
  TempTree t;
  t.mkdir(".git");
  // The last line has no effect: vendor/ is ignored as a folder and never entered, so keep.c is
  // not even looked at.
  t.write(".gitignore", "*.gen\nvendor/\n!vendor/keep.c\n");
  t.write("sub/.gitignore", "!wanted.gen\n");
  t.write("sub/wanted.gen");
  t.write("sub/other.gen");
  t.write("top.gen");
  t.write("vendor/keep.c");
  // For the same folder .ignore outranks .gitignore, so top.gen comes back although *.gen matches
  // it.
  t.write(".ignore", "!top.gen\n");
  EXPECT_EQ(walked_set(t.root()),
            (std::set<std::string>{"sub/", "sub/wanted.gen", "top.gen"}));
}

TEST(Walker, RuleFilesAboveTheRootCountWithPathsFromTheirOwnFolder) {
  TempTree t;
  t.mkdir(".git");
  // The pattern is matched against the path from the folder that holds the rule file,
  // proj/skip.txt, although a walk starting in proj shows the file as skip.txt.
  t.write(".gitignore", "/proj/skip.txt\n");
  t.write(".ignore", "*.bak\n");
  t.write("proj/skip.txt");
  t.write("proj/keep.txt");
  t.write("proj/x.bak");
  t.write("proj/sub/skip.txt");  // anchored above: only proj/skip.txt
  EXPECT_EQ(walked_set(t.path("proj")),
            (std::set<std::string>{"keep.txt", "sub/", "sub/skip.txt"}));
}

TEST(Walker, ANestedRepositoryDropsTheOuterGitRulesAndReadsTheGlobalFile) {
  TempTree t;
  t.mkdir(".git");
  t.write(".gitignore", "*.o\n");
  t.write("global-ignore", "*.swp\n");
  // With its own .git, inner no longer takes the outer *.o rule, so inner/a.o is listed while b.o
  // is not.
  t.mkdir("inner/.git");
  t.write("inner/a.o");
  t.write("inner/a.swp");
  t.write("b.o");
  t.write("b.swp");
  WalkOptions options = no_global();
  // The global *.swp rule holds in both repositories and removes inner/a.swp and b.swp. The rule
  // file itself has a plain visible name and is therefore listed.
  options.global_excludes = t.path("global-ignore");
  EXPECT_EQ(walked_set(t.root(), options),
            (std::set<std::string>{"global-ignore", "inner/", "inner/a.o"}));
}

TEST(Walker, GlobalExcludesFileIsLocatedAsGitDoes) {
  TempTree t;
  t.write("home/.gitconfig", "[user]\n name = x\n[core]\n\texcludesFile = ~/my-ignore\n");
  const std::string home = t.path("home");
  // The value is copied because setenv() may invalidate the pointer from getenv(), and it is put
  // back at the end since the change affects the whole process.
  const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", t.path("xdg").c_str(), 1);
  EXPECT_EQ(locate_global_excludes(), home + "/my-ignore");
  std::filesystem::remove(t.path("home/.gitconfig"));
  // Without a .gitconfig the answer is the default place below XDG_CONFIG_HOME. The xdg folder was
  // never created, so the path is returned without the file having to exist.
  EXPECT_EQ(locate_global_excludes(), t.path("xdg") + "/git/ignore");
  ::setenv("HOME", old_home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Walker, DepthFirstWithFoldersBeforeTheirContents) {
  TempTree t;
  t.write("a/b/c.txt");
  t.write("a/d.txt");
  const auto order = walked(t.root());
  ASSERT_EQ(order.size(), 4u);
  // A name that is absent gets the index 4, one past the end. Whether b or d.txt comes first
  // inside a is left open, as the listing order is not fixed.
  const auto at = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(at("a/"), at("a/b/"));
  EXPECT_LT(at("a/b/"), at("a/b/c.txt"));
  EXPECT_LT(at("a/"), at("a/d.txt"));
  // b's contents come right after b.
  EXPECT_TRUE(at("a/b/c.txt") == at("a/b/") + 1);
}

TEST(Walker, ListingAheadOnManyThreadsKeepsTheOrderAndTheRules) {
  TempTree t;
  t.mkdir(".git");
  t.write(".gitignore", "skip/\n*.o\n");
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 5; ++f) {
      t.write("d" + std::to_string(d) + "/e" + std::to_string(d % 3) + "/f" + std::to_string(f) + (f == 4 ? ".o" : ".c"));
      t.write("d" + std::to_string(d) + "/skip/x.c");
    }
  WalkOptions many = no_global();
  many.threads = 6;
  const auto one = walked(t.root());
  // Each of the 30 folders yields itself, its e folder and four .c files; the .o file and skip/
  // are ignored, which leaves 180 items.
  EXPECT_EQ(one.size(), 30u * (2 + 4));
  EXPECT_EQ(walked(t.root(), many), one);
  std::size_t seen = 0;  // ending early leaves no reader behind
  // The tenth call returns false and ends the walk; a count of exactly 10 shows that no item is
  // delivered after that, even with several threads.
  walk(t.root(), many, [&](const WalkItem&) { return ++seen < 10; });
  EXPECT_EQ(seen, 10u);
}

TEST(Walker, LinksAreNeverFollowedAndPathsKeepTheRootText) {
  TempTree t;
  t.write("real/f.txt");
  std::filesystem::create_directory_symlink(t.path("real"), t.path("link"));
  std::vector<WalkItem> items;
  // The root is passed with a slash at its end, and the path check below expects no second slash
  // before "link".
  walk(t.root() + "/", no_global(), [&](const WalkItem& item) {
    items.push_back(item);
    return true;
  });
  // The three are real, real/f.txt and link, the last as an entry of its own.
  ASSERT_EQ(items.size(), 3u);
  for (const auto& item : items) {
    if (item.relative == "link") {
      EXPECT_EQ(item.kind, EntryKind::kSymlink);
      EXPECT_EQ(item.path, t.root() + "/link");
    }
    EXPECT_NE(item.relative, "link/f.txt");
  }
}

// Runs `body` in a child process without root's right to read every
// folder; its result is the child's exit status.
template <class F>
bool as_plain_user(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because a process that has given up root may no longer change it.
    // _exit() skips destructors and exit handlers, so the child cannot delete the parent's
    // TempTree.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that was killed by a signal or could not drop its rights counts as false too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Walker, AnUnreadableFolderIsAnErrorItemAndTheWalkGoesOn) {
  TempTree t;
  t.write("locked/secret.txt");
  t.write("open/ok.txt");
  ::chmod(t.root().c_str(), 0755);
  ::chmod(t.path("locked").c_str(), 0);
  // mkdtemp() creates the root with mode 0700, so it is opened to 0755 for the other user to
  // enter, while locked gets no rights at all. TempTree's destructor restores them before
  // deleting.
  EXPECT_TRUE(as_plain_user([&] {
    std::vector<std::string> errors;
    std::vector<std::string> files;
    walk(t.root(), no_global(), [&](const WalkItem& item) {
      if (item.error != 0) errors.push_back(item.relative);
      else if (item.kind == EntryKind::kFile) files.push_back(item.relative);
      return true;
    });
    // The vectors live in the child's memory, so the comparison must happen here; only its result
    // reaches the parent, as the exit status.
    return errors == std::vector<std::string>{"locked"} &&
           files == std::vector<std::string>{"open/ok.txt"};
  }));
}

TEST(Walker, ASingleFileRootIsItselfAndAMissingRootIsOneError) {
  TempTree t;
  t.write("only.txt");
  std::vector<WalkItem> items;
  const auto collect = [&](const WalkItem& item) {
    items.push_back(item);
    return true;
  };
  walk(t.path("only.txt"), no_global(), collect);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, EntryKind::kFile);
  // The file is the root itself, so there is no path below the root to give.
  EXPECT_EQ(items[0].relative, "");
  items.clear();
  walk(t.path("missing"), no_global(), collect);
  ASSERT_EQ(items.size(), 1u);
  // The walk reports a missing root to the callback as an item carrying the errno value.
  EXPECT_EQ(items[0].error, ENOENT);
}

}  // namespace
}  // namespace quorvane::search
