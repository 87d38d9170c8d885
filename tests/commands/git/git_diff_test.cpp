/*
 * Runs the per-file diff, patch and hunk-staging functions on real temporary repositories and
 * checks status, line counts, hunks and error texts. A test first shapes the commits, index and
 * working tree through Repo, then asks for a diff against a base and compares the result with
 * fixed values or with the text git itself prints for the same state. Where git is the judge, its
 * output is taken from the same repository state as the call under test, so nothing may change the
 * files between the two. Hunk tests share a fixture that leaves three separate unstaged hunks in
 * one file.
 */
#include "commands/git_diff.hpp"

#include <algorithm>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/git_commands.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing::Repo;

DiffBase base_of(DiffBase::Kind kind, std::string branch = "") { return DiffBase{kind, std::move(branch)}; }
// The bases line up with git's own commands, as the intent-to-add test pairs them: staged with
// "diff --cached", unstaged with plain "diff", head with "diff HEAD".
const DiffBase kStaged = base_of(DiffBase::Kind::kStaged);
const DiffBase kUnstaged = base_of(DiffBase::Kind::kUnstaged);
const DiffBase kHead = base_of(DiffBase::Kind::kHead);

// Numbered lines, with the given lines replaced.
std::string numbered(std::initializer_list<std::pair<int, std::string>> changes = {}, int count = 30) {
  std::string out;
  for (int i = 1; i <= count; ++i) {
    std::string line = "line " + std::to_string(i);
    for (const auto& [at, text] : changes)
      if (at == i) line = text;
    out += line + "\n";
  }
  return out;
}

TEST(FileDiff, StatusForEachBase) {
  Repo repo;
  repo.write("tracked.txt", numbered());
  repo.commit_all("tracked");
  // Written after the commit and never added, so the index still equals HEAD: the staged view must
  // be empty while the unstaged and head views both see the change.
  repo.write("tracked.txt", numbered({{2, "changed"}}));
  repo.write("untracked/deep.txt", "new\n");

  struct Case {
    std::string file;
    DiffBase base;
    std::string status;
    bool old_path;  // present
  };
  const Case cases[] = {
      {"README", kUnstaged, "unmodified", false},
      {"no-such-file", kHead, "unmodified", false},
      {"tracked.txt", kUnstaged, "modified", true},
      {"tracked.txt", kStaged, "unmodified", false},
      {"tracked.txt", kHead, "modified", true},
      // A new file shows its content against the working tree.
      {"untracked/deep.txt", kUnstaged, "added", true},
      {"untracked/deep.txt", kStaged, "unmodified", false},
      {"untracked/deep.txt", kHead, "added", true},
      {"untracked/deep.txt", base_of(DiffBase::Kind::kAgainstBase, "main"), "added", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(static_cast<int>(c.base.kind)));
    auto d = get_file_diff_with_base(repo.str(), c.file, c.base);
    // ASSERT leaves the whole test on failure, so the dereferences below are not reached with an
    // error in hand.
    ASSERT_TRUE(d) << d.error().text;
    EXPECT_EQ(d->path, c.file);
    EXPECT_EQ(d->status, c.status);
    EXPECT_EQ(d->old_path.has_value(), c.old_path);
    // An added file also carries an old path, equal to its own name, although its patch names
    // /dev/null as the old side. Only an unmodified file has none.
    if (c.old_path) {
      EXPECT_EQ(*d->old_path, c.file);
    }
    auto patch = get_file_patch_with_base(repo.str(), c.file, c.base);
    ASSERT_TRUE(patch);
    if (c.status == "modified") {
      EXPECT_THAT(*patch, HasSubstr("+changed\n"));
    }
    if (c.status == "added") {
      EXPECT_THAT(*patch, HasSubstr("--- /dev/null\n+++ b/untracked/deep.txt\n@@ -0,0 +1 @@\n+new\n"));
      EXPECT_EQ(d->additions.value, 1u);
      ASSERT_THAT(d->hunks, SizeIs(1));
      ASSERT_THAT(d->hunks[0].lines, SizeIs(1));
      EXPECT_EQ(d->hunks[0].lines[0].content, "new");
    }
    // No change is a successful answer with an empty patch, not an error, even for a name that
    // exists nowhere, such as no-such-file.
    if (c.status == "unmodified") {
      EXPECT_EQ(*patch, "");
      EXPECT_EQ(d->additions.value + d->deletions.value, 0u);
      EXPECT_THAT(d->hunks, IsEmpty());
    }
  }
}

TEST(FileDiff, HunksLinesAndLineEnds) {
  Repo repo;
  repo.write("f.txt", "one\r\ntwo\r\nthree");
  repo.commit_all("crlf");
  repo.write("f.txt", "one\r\nTWO\r\nthree\n");
  // The last argument picks the side: false compares the working tree with the index, true the
  // index with HEAD.
  auto d = get_file_diff(repo.str(), "f.txt", false);
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->status, "modified");
  // Two lines differ, not one: "two" became "TWO", and "three" gained a line feed, which makes it
  // a different line. Each counts once as deleted and once as added.
  EXPECT_EQ(d->additions.value, 2u);
  EXPECT_EQ(d->deletions.value, 2u);
  ASSERT_THAT(d->hunks, SizeIs(1));
  const auto& h = d->hunks[0];
  EXPECT_THAT(h.header, StartsWith("@@ -1,3 +1,3 @@"));
  EXPECT_EQ(h.header.back(), '\n');  // the header keeps its line break
  EXPECT_EQ(h.old_start, 1u);
  EXPECT_EQ(h.new_lines, 3u);
  std::string origins;
  for (const auto& l : h.lines) {
    origins += l.origin;
    // Context, added and deleted lines come without their line end, the carriage return included.
    // Marker lines have other origins and are left out of this check.
    if (l.origin == " " || l.origin == "+" || l.origin == "-") {
      EXPECT_EQ(l.content.find_first_of("\r\n"), std::string::npos) << l.content;
    }
  }
  EXPECT_EQ(h.lines[0].origin, " ");
  EXPECT_EQ(h.lines[0].content, "one");
  EXPECT_EQ(h.lines[0].old_lineno, 1u);
  // Within the change the additions keep file order, so the first "+" line is "TWO" and not
  // "three". It exists only on the new side and therefore has no old line number.
  const auto added = std::find_if(h.lines.begin(), h.lines.end(), [](const auto& l) { return l.origin == "+"; });
  ASSERT_NE(added, h.lines.end());
  EXPECT_EQ(added->old_lineno, std::nullopt);
  EXPECT_EQ(added->content, "TWO");
  // The old side's last line lacked its line feed: a marker line follows it.
  EXPECT_NE(origins.find_first_of("=<>"), std::string::npos) << origins;
}

TEST(FileDiff, BinaryNoCommitsAndExactPaths) {
  Repo repo;
  // The explicit length is needed because the content starts with a zero byte; built from the bare
  // literal, the string would end there and the file would be empty.
  repo.write("blob.bin", std::string("\0\1\2\3", 4));
  repo.write("marked.dat", "text\n");
  // marked.dat holds plain text, so only this attribute can make it binary; blob.bin is the
  // opposite case, with no attribute and a zero byte in its content.
  repo.write(".gitattributes", "*.dat binary\n");
  repo.commit_all("binary");
  repo.write("marked.dat", "text2\n");
  auto marked = get_file_diff(repo.str(), "marked.dat", false);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->is_binary);
  repo.write("blob.bin", std::string("\0\1\2\4", 4));
  auto bin = get_file_diff(repo.str(), "blob.bin", false);
  ASSERT_TRUE(bin);
  // Known as binary only once its content is read: still reported so.
  EXPECT_TRUE(bin->is_binary);
  EXPECT_THAT(bin->hunks, IsEmpty());
  EXPECT_EQ(bin->additions.value, 0u);

  // A name with pattern characters names that file only, not the others it
  // would match as a pattern.
  repo.write("fa", "a\n");
  repo.write("f?", "q\n");
  repo.commit_all("names");
  // Only fa changes here. Read as a pattern, "f?" would match it and report "modified", so the
  // "unmodified" below proves the name is taken literally.
  repo.write("fa", "a2\n");
  auto literal = get_file_diff(repo.str(), "f?", false);
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->status, "unmodified");
  repo.write("f?", "q2\n");
  literal = get_file_diff(repo.str(), "f?", false);
  EXPECT_EQ(literal->path, "f?");
  EXPECT_EQ(literal->status, "modified");
  EXPECT_EQ(get_file_diff(repo.str(), "f", false)->status, "unmodified");  // no folder match either

  Repo fresh(/*with_commit=*/false);
  fresh.write("a.txt", "1\n2\n");
  // With no commit yet, the staged view compares the index with an empty tree, so both lines count
  // as added instead of the call failing.
  fresh.git({"add", "a.txt"});
  auto staged = get_file_diff(fresh.str(), "a.txt", true);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->status, "added");
  EXPECT_EQ(staged->additions.value, 2u);
  // Both bases need a HEAD commit. For the base branch, the HEAD error must win over a "Cannot
  // find branch" one, although no main exists here either.
  for (const auto& base : {kHead, base_of(DiffBase::Kind::kAgainstBase, "main")}) {
    auto no_head = get_file_diff_with_base(fresh.str(), "a.txt", base);
    ASSERT_FALSE(no_head);
    EXPECT_THAT(no_head.error().text, StartsWith("Failed to get HEAD: "));
    EXPECT_THAT(no_head.error().text, HasSubstr("code=UnbornBranch (-9)"));
  }
}

// git's own patch from its first hunk on; the header lines differ with
// --no-index.
std::string git_hunks(const Repo& repo, std::vector<std::string> args) {
  // Calls run_program directly because "diff --no-index" exits with 1 when the files differ, which
  // Repo::git would report as a test failure. Only a git that did not start fails here.
  auto out = run_program({"git", std::move(args), repo.str(), std::nullopt, {}});
  EXPECT_TRUE(out);
  const std::string text = out ? out->out : "";
  // The line feed in the search text ties the match to the start of a line; content lines in a
  // patch carry a leading mark, so they cannot match. The +1 then drops that line feed, and a
  // patch without hunks gives "".
  const auto at = text.find("\n@@ ");
  return at == std::string::npos ? "" : text.substr(at + 1);
}

std::string our_hunks(const std::string& patch) {
  const auto at = patch.find("\n@@ ");
  return at == std::string::npos ? "" : patch.substr(at + 1);
}

// Used to be "unmodified" (Unstaged) or "added" with no lines (Head,
// AgainstBase): a new file's diff showed nothing of it.
TEST(FileDiff, NewFilesShowTheirContentAsGitDoes) {
  Repo repo;
  const std::pair<std::string, std::string> files[] = {
      {"plain.txt", "one\ntwo\n"},
      {"fresh/deep/nested.txt", "inside an untracked folder\n"},
      {"no-end.txt", "last line without its end"},
      {"crlf.txt", "a\r\nb\r\n"},
      {"latin1.txt", "caf\xe9\n"},
  };
  for (const auto& [file, content] : files) repo.write(file, content);
  for (const auto& [file, content] : files) {
    const std::string judge = git_hunks(repo, {"diff", "--no-index", "--", "/dev/null", file});
    // Guards the comparison below: two texts without hunks would both be cut to "" and agree while
    // proving nothing.
    ASSERT_NE(judge, "") << file;
    // This repository has no origin, so "main" has to resolve to the local branch. HEAD is on it,
    // which makes the merge base HEAD itself, and the file is missing there too.
    for (const auto& base : {kUnstaged, kHead, base_of(DiffBase::Kind::kAgainstBase, "main")}) {
      SCOPED_TRACE(file + " " + std::to_string(static_cast<int>(base.kind)));
      auto d = get_file_diff_with_base(repo.str(), file, base);
      ASSERT_TRUE(d) << d.error().text;
      EXPECT_EQ(d->status, "added");
      EXPECT_FALSE(d->is_binary);
      EXPECT_EQ(d->deletions.value, 0u);
      // Counts line feeds, plus one for a last line that lacks its own: "one\ntwo\n" gives 2 + 0,
      // "last line without its end" gives 0 + 1. back() needs content that is not empty, which
      // holds for each entry above.
      EXPECT_EQ(d->additions.value, static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n') +
                                                                 (content.back() == '\n' ? 0 : 1)));
      EXPECT_THAT(d->hunks, SizeIs(1));
      auto patch = get_file_patch_with_base(repo.str(), file, base);
      ASSERT_TRUE(patch);
      if (file != "latin1.txt") {  // the patch text is UTF-8, the byte e9 is not
        EXPECT_EQ(our_hunks(*patch), judge);
      }
      EXPECT_THAT(*patch, HasSubstr("+++ b/" + file + "\n"));
    }
  }
  EXPECT_THAT(get_file_patch_with_base(repo.str(), "latin1.txt", kUnstaged).value_or(""), HasSubstr("+caf\uFFFD\n"));
  // Binary content stays binary; staged-only views still see nothing.
  repo.write("new.bin", std::string("\0\1\2", 3));
  auto bin = get_file_diff(repo.str(), "new.bin", false);
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->status, "added");
  EXPECT_TRUE(bin->is_binary);
  EXPECT_THAT(bin->hunks, IsEmpty());
  EXPECT_EQ(get_file_diff(repo.str(), "plain.txt", true)->status, "unmodified");
}

// A file a merge left unresolved used to be a "modified" change with no
// lines; it is the working file, markers and all, against HEAD's version.
TEST(FileDiff, AConflictShowsItsMarkersAsGitDiffHeadDoes) {
  Repo repo;
  ASSERT_TRUE(repo.merge_with_conflict("README", "hello\nours\n", "hello\ntheirs\n"));
  // "diff HEAD" is the judge for the unstaged base too, because plain "git diff" prints a combined
  // diff for an unmerged path, which has another form.
  std::string judge = repo.git({"diff", "HEAD", "--", "README"});
  ASSERT_THAT(judge, HasSubstr("+<<<<<<< HEAD\n"));
  for (const auto& base : {kUnstaged, kHead}) {
    SCOPED_TRACE(static_cast<int>(base.kind));
    auto d = get_file_diff_with_base(repo.str(), "README", base);
    ASSERT_TRUE(d) << d.error().text;
    EXPECT_EQ(d->status, "modified");
    // The working file reads hello, <<<<<<<, ours, =======, theirs, >>>>>>>, while HEAD has hello
    // and ours. Those two stay as context and the other four lines are additions.
    EXPECT_EQ(d->additions.value, 4u);  // the three marker lines and theirs
    ASSERT_THAT(d->hunks, SizeIs(1));
    EXPECT_EQ(get_file_patch_with_base(repo.str(), "README", base).value_or(""), judge);
  }
}

// A file become a link used to show only its deletion.
TEST(FileDiff, AFileBecomeALinkShowsBothSidesAsGitDoes) {
  Repo repo;
  repo.write("link.txt", "was a file\n");
  repo.commit_all("file");
  // create_symlink throws when the path already exists, so the file has to go first.
  std::filesystem::remove(repo.path() / "link.txt");
  std::filesystem::create_symlink("README", repo.path() / "link.txt");
  const std::pair<DiffBase, std::vector<std::string>> bases[] = {
      {kUnstaged, {"diff", "--", "link.txt"}},
      {kHead, {"diff", "HEAD", "--", "link.txt"}},
  };
  for (const auto& [base, judge] : bases) {
    SCOPED_TRACE(static_cast<int>(base.kind));
    auto d = get_file_diff_with_base(repo.str(), "link.txt", base);
    ASSERT_TRUE(d) << d.error().text;
    EXPECT_EQ(d->status, "modified");
    EXPECT_EQ(d->deletions.value, 1u);
    EXPECT_EQ(d->additions.value, 1u);
    // git stores a link as a blob holding its target, so the change is the removal of a file and
    // the creation of a link, one hunk each. They are joined under one "modified" status.
    ASSERT_THAT(d->hunks, SizeIs(2));
    EXPECT_EQ(d->hunks[0].lines[0].content, "was a file");
    EXPECT_EQ(d->hunks[1].lines[0].content, "README");
    EXPECT_EQ(get_file_patch_with_base(repo.str(), "link.txt", base).value_or(""), repo.git(judge));
  }
}

// An intent-to-add file used to show as staged with no lines and as a
// modification of an empty file.
TEST(FileDiff, AnIntentToAddFileIsNewInTheWorkingTreeAsGitShowsIt) {
  Repo repo;
  repo.write("ita.txt", "planned\n");
  // "add -N" records the path in the index without its content, so nothing is staged and the whole
  // content is still new in the working tree.
  repo.git({"add", "-N", "ita.txt"});
  const std::tuple<DiffBase, std::string, std::vector<std::string>> bases[] = {
      {kStaged, "unmodified", {"diff", "--cached", "--", "ita.txt"}},
      {kUnstaged, "added", {"diff", "--", "ita.txt"}},
      {kHead, "added", {"diff", "HEAD", "--", "ita.txt"}},
  };
  for (const auto& [base, status, judge] : bases) {
    SCOPED_TRACE(static_cast<int>(base.kind));
    auto d = get_file_diff_with_base(repo.str(), "ita.txt", base);
    ASSERT_TRUE(d) << d.error().text;
    EXPECT_EQ(d->status, status);
    EXPECT_EQ(d->additions.value, status == "added" ? 1u : 0u);
    // The fallback is "?" because git prints nothing for the staged base: with "" a failed call
    // would look like the right answer there.
    EXPECT_EQ(get_file_patch_with_base(repo.str(), "ita.txt", base).value_or("?"), repo.git(judge));
  }
}

TEST(FileDiff, AgainstABaseBranch) {
  Repo remote;  // stands in for origin
  Repo repo;
  repo.git({"remote", "add", "origin", remote.str()});
  remote.write("shared.txt", "base\n");
  remote.commit_all("remote base");
  repo.git({"fetch", "-q", "origin"});
  // Local main and origin/main differ; the remote-tracking one is the base.
  repo.git({"switch", "-q", "-c", "work", "origin/main"});
  // Local main has no shared.txt, so taking it as the base could not give "modified". Against
  // origin/main "base" is context and "mine" the one addition.
  repo.write("shared.txt", "base\nmine\n");
  auto d = get_file_diff_with_base(repo.str(), "shared.txt", base_of(DiffBase::Kind::kAgainstBase, "main"));
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->status, "modified");
  EXPECT_EQ(d->additions.value, 1u);

  auto missing = get_file_diff_with_base(repo.str(), "shared.txt", base_of(DiffBase::Kind::kAgainstBase, "nope"));
  EXPECT_EQ(missing.error().text, "Cannot find branch 'nope'. Try fetching first.");
  // A line of history with no commit in common.
  std::string tree = repo.git({"rev-parse", "HEAD^{tree}"});
  // Without a -p argument commit-tree makes a root commit. The substr keeps the 40 hex digits of
  // the hash and drops the line feed after them. commit_all passes an identity of its own; this
  // call relies on the configured one.
  std::string lonely = repo.git({"commit-tree", tree.substr(0, 40), "-m", "no parents"});
  // Writing the remote-tracking ref directly lets the branch lookup succeed, so the call gets as
  // far as the merge base and fails there.
  repo.git({"update-ref", "refs/remotes/origin/lonely", lonely.substr(0, 40)});
  auto unrelated = get_file_diff_with_base(repo.str(), "shared.txt", base_of(DiffBase::Kind::kAgainstBase, "lonely"));
  EXPECT_EQ(unrelated.error().text, "Cannot find merge base. Try fetching first.");
}

TEST(FileDiff, ChecksComeInOrderBeforeAnyRead) {
  Repo repo;
  const std::string missing = repo.str() + "/missing";
  // Both arguments are bad here, and the repository path is reported: it is checked before the
  // file name.
  EXPECT_EQ(get_file_diff(missing, "../x", false).error().text, "Path does not exist: " + missing);
  EXPECT_EQ(get_file_diff(repo.str(), "../x", false).error().text, "Path traversal not allowed");
  EXPECT_EQ(get_file_diff_with_base(repo.str(), "-x", kHead).error().text, "Path cannot start with -");
  EXPECT_EQ(get_file_patch_with_base(repo.str(), "/etc/passwd", kHead).error().text, "Absolute paths not allowed");
  EXPECT_EQ(get_file_diff_with_base(repo.str(), "README", base_of(DiffBase::Kind::kAgainstBase, "a b")).error().text,
            "Invalid branch name");
  EXPECT_EQ(get_file_patch_with_base(repo.str(), "README", base_of(DiffBase::Kind::kAgainstBase, "a..b")).error().text,
            "Invalid branch name");
  // The folder exists and the name is acceptable, so the earlier checks pass and opening the
  // repository is the step that fails.
  testing::TempDir plain;
  EXPECT_THAT(get_file_diff(plain.str(), "x", false).error().text, StartsWith("Failed to open repository: "));
}

// --- hunks -----------------------------------------------------------------

class HunkStaging : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("f.txt", numbered());
    repo_.commit_all("thirty lines");
    // Three hunks far enough apart, the last one at the end without a
    // final line feed.
    std::string text = numbered({{2, "two"}, {15, "fifteen"}});
    text.replace(text.rfind("line 30\n"), 8, "thirty");
    repo_.write("f.txt", text);
  }
  // googletest builds a new fixture object for each test, so what one test stages is not seen by
  // the next.
  Repo repo_;
};

TEST_F(HunkStaging, PatchOfOneHunkKeepsTheHeader) {
  auto first = build_hunk_patch(repo_.str(), "f.txt", 0);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_THAT(*first, StartsWith("diff --git a/f.txt b/f.txt\n"));
  EXPECT_THAT(*first, HasSubstr("+two\n"));
  EXPECT_THAT(*first, ::testing::Not(HasSubstr("fifteen")));
  auto last = build_hunk_patch(repo_.str(), "f.txt", 2);
  ASSERT_TRUE(last);
  EXPECT_THAT(*last, HasSubstr("+thirty\n\\ No newline at end of file\n"));
  EXPECT_THAT(*last, ::testing::Not(HasSubstr("+two")));
  // Indexes count from 0, so with three hunks 2 is the last valid one and an index equal to the
  // count is refused.
  EXPECT_EQ(build_hunk_patch(repo_.str(), "f.txt", 3).error().text, "Hunk index 3 out of range (3)");
}

TEST_F(HunkStaging, StagingTheMiddleHunkLeavesTheOthersUnstaged) {
  ASSERT_TRUE(git_stage_hunk(repo_.str(), "f.txt", Usize{1}));
  auto staged = get_file_diff(repo_.str(), "f.txt", true);
  auto unstaged = get_file_diff(repo_.str(), "f.txt", false);
  ASSERT_TRUE(staged && unstaged);
  ASSERT_THAT(staged->hunks, SizeIs(1));
  EXPECT_EQ(staged->hunks[0].new_start, 12u);
  EXPECT_THAT(unstaged->hunks, SizeIs(2));
}

TEST_F(HunkStaging, NothingToStageIsRefusedBeforeGitRuns) {
  repo_.write("new.txt", "untracked\n");
  // README has no change and new.txt is untracked. An untracked file does show a hunk in the
  // unstaged diff, yet it cannot be staged hunk by hunk.
  for (const std::string file : {"README", "new.txt"}) {
    auto r = git_stage_hunk(repo_.str(), file, Usize{0});
    ASSERT_FALSE(r) << file;
    EXPECT_THAT(r.error().text, StartsWith("Failed to create patch: ")) << file;
  }
  repo_.write("b.bin", std::string("\0a", 2));
  repo_.commit_all("bin");
  repo_.write("b.bin", std::string("\0b", 2));
  // A changed binary file has a diff but no hunks, so even index 0 is out of range, and the error
  // comes without the "Failed to create patch" prefix.
  EXPECT_EQ(git_stage_hunk(repo_.str(), "b.bin", Usize{0}).error().text, "Hunk index 0 out of range (0)");
  EXPECT_EQ(git_stage_hunk(repo_.str(), "-f.txt", Usize{0}).error().text, "Path cannot start with -");
}

}  // namespace
}  // namespace quorvane::commands
