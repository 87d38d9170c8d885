/*
 * Tests how a repository's state is read into two shapes, a flat list of changed files and
 * separate staged and unstaged lists, and how the second is cached. The expected lists are either
 * written out or derived from what git status prints for the same repository, so git is the judge.
 * The read_ functions are used where a fresh answer is needed, while get_changes_status goes
 * through a cache shared by the process. The cache's own tests use a separate instance with a
 * clock they move by hand. Further tests cover damaged index files and folders that cannot be read
 * as a repository.
 */
#include "commands/git_status.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "commands/git_diff.hpp"
#include "commands/git_runner.hpp"
#include "git_fixture.hpp"

namespace quorvane::commands {

// Declared in the namespace of the types, outside the unnamed one, so that the matchers find them
// by argument-dependent lookup.
bool operator==(const ChangedFile& a, const ChangedFile& b) { return a.path == b.path && a.status == b.status; }
bool operator==(const ChangedFileInfo& a, const ChangedFileInfo& b) {
  return a.path == b.path && a.status == b.status;
}
// Lets a failed match print entries as path:status instead of raw bytes.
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
  // Commits what is in the index, which is just the move. The edit to README and the removal of
  // gone.txt were never staged and stay as changes.
  repo.git({"commit", "-q", "-m", "mv"});
  repo.git({"mv", "new-name.txt", "moved.txt"});
  // Must come before the staging below, which it would undo. After it the index still names
  // new-name.txt while the disk holds moved.txt.
  repo.git({"reset", "-q"});  // a move the index does not know: deleted + new
  repo.write("tracked.txt", "two\n");  // staged, then changed again
  repo.git({"add", "tracked.txt"});
  repo.write("tracked.txt", "three\n");
  repo.git({"rm", "-q", "staged-gone.txt"});
  // Untracked files inside a new folder are expected one by one, not as the folder's name.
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
  // Order matters to this matcher: entries are sorted by path in byte order, so "README" comes
  // before "added.txt", and then by status, so tracked.txt has "modified" before
  // "staged-modified".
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
  // The staged deletion that the flat list leaves out does appear here, and an untracked file is
  // called "added" rather than "new".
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
  // HEAD names a branch that has no commit yet, so the branch is empty rather than "main". The
  // staged file is still listed.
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
  // A detached HEAD is reported by the word "HEAD", which sets it apart from the empty name of a
  // repository without commits.
  EXPECT_EQ(detached->branch, "HEAD");
  EXPECT_TRUE(detached->is_detached);
  EXPECT_FALSE(detached->has_upstream);
  EXPECT_EQ(read_git_status(repo.str())->branch, "HEAD");

  // A merge conflict has no status word of its own: the file shows as a
  // working-tree change, so it is not committed unseen.
  ASSERT_TRUE(repo.merge_with_conflict("README", "mine\n", "other\n"));
  auto conflicted = read_changes_status(repo.str());
  ASSERT_TRUE(conflicted);
  EXPECT_THAT(conflicted->staged, IsEmpty());
  EXPECT_THAT(conflicted->unstaged, ElementsAre(ChangedFileInfo{"README", "modified"}));
  EXPECT_THAT(read_git_status(repo.str())->changed_files, ElementsAre(ChangedFile{"README", "modified"}));
}

// What `git status --porcelain=v1` lines say, in both shapes: a conflict is
// a working-tree change (deleted when both sides deleted it), a type change
// a modification, an intent-to-add file new in the working tree only.
struct Expected {
  std::vector<ChangedFile> flat;
  std::vector<ChangedFileInfo> staged, unstaged;
};

// Turns git's two-letter lines into both shapes. An R or C in the first column would add no staged
// entry, so a row whose changes git shows as a rename would need a branch of its own; the present
// rows hold none.
Expected from_porcelain(const std::string& porcelain) {
  Expected out;
  std::istringstream lines(porcelain);
  for (std::string line; std::getline(lines, line);) {
    // Two letters, a space and a path of at least one character make four, so anything shorter is
    // no entry.
    if (line.size() < 4) continue;
    // The first letter compares the index with HEAD, the second the working tree with the index.
    const char x = line[0], y = line[1];
    const std::string path = line.substr(3);
    const std::string xy = line.substr(0, 2);
    if (xy == "??") {
      out.flat.push_back({path, "new"});
      out.unstaged.push_back({path, "added"});
    } else if (x == 'U' || y == 'U' || xy == "AA" || xy == "DD") {
      // AA and DD must be caught before the letter rules below, which would read them as an
      // ordinary addition or deletion. "UU README" becomes one "modified" entry in the flat and
      // unstaged lists and none in the staged list.
      const char* word = xy == "DD" ? "deleted" : "modified";
      out.flat.push_back({path, word});
      out.unstaged.push_back({path, word});
    } else {
      // Separate ifs, not a chain, because one file can have a change on both sides: "MM f" gives
      // "modified" and "staged-modified" in the flat list and one entry in each of the others. A D
      // in the first column adds nothing to the flat list, in line with the code under test.
      if (y == 'M' || y == 'T') out.flat.push_back({path, "modified"});
      if (y == 'D') out.flat.push_back({path, "deleted"});
      if (y == 'A') out.flat.push_back({path, "new"});
      if (x == 'A') out.flat.push_back({path, "staged-new"});
      if (x == 'M' || x == 'T') out.flat.push_back({path, "staged-modified"});
      if (x == 'A') out.staged.push_back({path, "added"});
      if (x == 'M' || x == 'T') out.staged.push_back({path, "modified"});
      if (x == 'D') out.staged.push_back({path, "deleted"});
      if (y == 'M' || y == 'T') out.unstaged.push_back({path, "modified"});
      if (y == 'D') out.unstaged.push_back({path, "deleted"});
      if (y == 'A') out.unstaged.push_back({path, "added"});
    }
  }
  return out;
}

// Each used to differ from git: a conflict listed nothing, sparse and
// skip-worktree files listed as deleted, a file become a link listed
// nothing, an intent-to-add file listed as staged.
TEST(GitStatus, ChangesAsGitShowsThem) {
  struct Case {
    const char* name;
    // Brings a fresh repository into the wanted state. It returns nothing, which the ASSERT macros
    // need when used inside it.
    std::function<void(Repo&)> make;
    const char* porcelain;  // what git says, so the judge is known to judge something
  };
  const Case cases[] = {
      {"conflicts",
       [](Repo& repo) {
         // Sets up six conflict codes in one merge. README is edited on both sides (UU) and
         // both.txt added on both (AA). gone.txt is edited here and deleted there (UD). orig.txt
         // is renamed differently on each side, which gives DD for the old name, AU for ours and
         // UA for theirs.
         repo.write("gone.txt", "base\n");
         repo.write("orig.txt", "renamed on both sides\n");
         repo.commit_all("base");
         repo.git({"switch", "-q", "-c", "other"});
         repo.write("README", "theirs\n");
         repo.write("both.txt", "theirs\n");
         repo.git({"rm", "-q", "gone.txt"});
         repo.git({"mv", "orig.txt", "theirs-name.txt"});
         repo.commit_all("theirs");
         repo.git({"switch", "-q", "main"});
         repo.write("README", "ours\n");
         repo.write("both.txt", "ours\n");
         repo.write("gone.txt", "ours\n");
         repo.git({"mv", "orig.txt", "our-name.txt"});
         repo.commit_all("ours");
         auto merge = run_program({"git", {"merge", "-q", "other"}, repo.str(), std::nullopt, {}});
         // The merge has to fail; if it succeeded there would be no conflict to look at.
         ASSERT_TRUE(merge && merge->exit_code != 0);
         repo.write("clean.txt", "untracked beside the conflict\n");
       },
       "UU README\nAA both.txt\nUD gone.txt\nDD orig.txt\nAU our-name.txt\nUA theirs-name.txt\n?? "
       "clean.txt\n"},
      {"type changes",
       [](Repo& repo) {
         repo.write("link.txt", "was a file\n");
         repo.write("staged-link.txt", "was a file\n");
         repo.commit_all("files");
         for (const char* name : {"link.txt", "staged-link.txt"}) {
           std::filesystem::remove(repo.path() / name);
           std::filesystem::create_symlink("README", repo.path() / name);
         }
         // Staging one of the two links puts its T in the first column, while the other keeps it
         // in the second.
         repo.git({"add", "staged-link.txt"});
       },
       " T link.txt\nT  staged-link.txt\n"},
      {"intent to add",
       [](Repo& repo) {
         repo.write("ita.txt", "content\n");
         // The index holds the empty blob's name for a file added by intent, so an empty file has
         // the same content as its entry. The flag on the entry is what shows it as new.
         repo.write("ita-empty.txt", "");
         repo.git({"add", "-N", "ita.txt", "ita-empty.txt"});
       },
       " A ita-empty.txt\n A ita.txt\n"},
      {"sparse checkout",
       [](Repo& repo) {
         repo.write("keep/a.txt", "a\n");
         repo.write("drop/b.txt", "b\n");
         repo.write("drop/deeper/c.txt", "c\n");
         repo.commit_all("tree");
         // Files outside "keep" leave the disk but stay in the index marked skip-worktree, so
         // their absence is no deletion and the expected list is empty.
         repo.git({"sparse-checkout", "set", "keep"});
         ASSERT_FALSE(std::filesystem::exists(repo.path() / "drop"));
       },
       ""},
      {"skip-worktree",
       [](Repo& repo) {
         repo.write("absent.txt", "a\n");
         repo.write("edited.txt", "e\n");
         repo.commit_all("files");
         repo.git({"update-index", "--skip-worktree", "absent.txt", "edited.txt"});
         std::filesystem::remove(repo.path() / "absent.txt");
         repo.write("edited.txt", "edited, but git is told to look away\n");
         // Without a visible change here, an answer that listed nothing at all would pass as well.
         repo.write("README", "a real change beside them\n");
       },
       " M README\n"},
      // The rows below each hold a change that the stat data alone could
      // hide, or a path a diff handed single paths could lose.
      {"racily clean",
       [](Repo& repo) {
         repo.write("same-size.txt", "aaaa\n");
         repo.commit_all("file");
         const auto file = repo.path() / "same-size.txt";
         // Taken after the commit and put back after the edit. The new content also has the same
         // length, so size and modification time match the index and the content has to be
         // compared.
         const auto recorded = std::filesystem::last_write_time(file);
         repo.write("same-size.txt", "bbbb\n");
         std::filesystem::last_write_time(file, recorded);
       },
       " M same-size.txt\n"},
      {"folders become links and files",
       [](Repo& repo) {
         repo.write("linked/a.txt", "a\n");
         repo.write("linked/b.txt", "b\n");
         repo.write("filed/c.txt", "c\n");
         repo.write("was-file", "f\n");
         repo.commit_all("tree");
         // The old files can still be reached through the link, but git does not follow links
         // inside the tree: linked/a.txt counts as deleted, and the link and moved/ as untracked.
         std::filesystem::rename(repo.path() / "linked", repo.path() / "moved");
         std::filesystem::create_directory_symlink("moved", repo.path() / "linked");
         std::filesystem::remove_all(repo.path() / "filed");
         repo.write("filed", "now a file\n");
         std::filesystem::remove(repo.path() / "was-file");
         repo.write("was-file/inside.txt", "now a folder\n");
       },
       " D filed/c.txt\n D linked/a.txt\n D linked/b.txt\n D was-file\n?? filed\n?? linked\n?? "
       "moved/a.txt\n"
       "?? moved/b.txt\n?? was-file/inside.txt\n"},
      {"untracked and ignored beside tracked files",
       [](Repo& repo) {
         repo.write(".gitignore", "*.log\nbuild/\n");
         repo.write("src/main.c", "int main;\n");
         repo.commit_all("src");
         repo.write("src/new.c", "new\n");
         repo.write("src/noise.log", "ignored\n");
         repo.write("src/build/out.o", "ignored folder\n");
         repo.write("only-ignored/x.log", "a folder of ignored files\n");
         repo.write("fresh/deeper/n.txt", "new folder\n");
         // An untracked folder that is a repository of its own is listed as one entry with a
         // trailing slash, and its files are not.
         testing::git_in(repo.path() / "src", {"init", "-q", "nested"});
         repo.write("src/nested/inner.txt", "in a repository of its own\n");
       },
       "?? fresh/deeper/n.txt\n?? src/nested/\n?? src/new.c\n"},
      {"names like patterns, changed alone",
       [](Repo& repo) {
         // Read as a glob, a\*b.txt stands for the name a*b.txt and not for itself, so a diff that
         // took the path as a pattern could miss the one changed file. The other names are there
         // to show that they stay unlisted.
         for (const char* name :
              {"a\\*b.txt", "[ab].txt", "a.txt", "x;touch P", "-n", "$(echo hi)"})
           repo.write(name, "x\n");
         repo.commit_all("names");
         repo.write("a\\*b.txt", "changed\n");
       },
       " M a\\*b.txt\n"},
      {"an index holding another commit's tree",
       [](Repo& repo) {
         repo.write("later.txt", "later\n");
         repo.commit_all("later");
         // Moves HEAD back one commit and leaves the index and files alone, so the later commit's
         // file shows as a staged addition.
         repo.git({"reset", "-q", "--soft", "HEAD~1"});
       },
       "A  later.txt\n"},
      {"submodule with changed content",
       [](Repo& repo) {
         testing::git_in(repo.path(), {"init", "-q", "-b", "main", "sub"});
         repo.write("sub/in.txt", "in\n");
         testing::git_in(repo.path() / "sub", {"add", "in.txt"});
         testing::git_in(repo.path() / "sub",
                         {"-c", "user.name=a", "-c", "user.email=a@a", "commit", "-q", "-m", "in"});
         // Stages the nested repository as a link to its commit. The edit that follows leaves that
         // commit as it is, so the change comes from the content inside and is listed under "sub",
         // without the inner file.
         repo.git({"add", "sub"});
         repo.git({"commit", "-q", "-m", "sub"});
         repo.write("sub/in.txt", "changed inside\n");
       },
       " M sub\n"},
      {"case-insensitive index",
       [](Repo& repo) {
         repo.git({"config", "core.ignorecase", "true"});
         repo.write("a.txt", "a\n");
         repo.commit_all("a");
         repo.write("a.txt", "changed\n");
       },
       " M a.txt\n"},
      {"index version 4",
       [](Repo& repo) {
         repo.write("deep/er/a.txt", "a\n");
         repo.write("deep/er/b.txt", "b\n");
         repo.commit_all("files");
         // Version 4 stores a path as a number of bytes to drop from the previous path plus the
         // new ending: deep/er/b.txt follows deep/er/a.txt as "drop 5, add b.txt". The two files
         // share a folder to make use of that.
         repo.git({"update-index", "--index-version", "4"});
         repo.write("deep/er/b.txt", "changed\n");
         repo.write("deep/new.txt", "new\n");
       },
       " M deep/er/b.txt\n?? deep/new.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo;
    c.make(repo);
    // A failed ASSERT inside make leaves just the lambda, so without this check the loop would go
    // on with a half-built repository.
    if (::testing::Test::HasFatalFailure()) return;
    // Unquoted names: none of the rows holds a newline in one.
    std::string porcelain = repo.git({"status", "--porcelain=v1", "-z", "-uall"});
    // The -z form keeps names such as a\*b.txt unquoted but ends entries with NUL. Newlines let
    // from_porcelain read them line by line and make the expected text readable.
    std::replace(porcelain.begin(), porcelain.end(), '\0', '\n');
    // Checked before anything is derived from it: if git saw no change where one was meant, both
    // sides would be empty and agree for the wrong reason.
    ASSERT_EQ(porcelain, c.porcelain);
    const Expected want = from_porcelain(porcelain);
    auto flat = read_git_status(repo.str());
    ASSERT_TRUE(flat) << flat.error().text;
    // Compared without order because git lists untracked files after the tracked ones, while the
    // code under test sorts its entries.
    EXPECT_THAT(flat->changed_files, ::testing::UnorderedElementsAreArray(want.flat));
    auto changes = read_changes_status(repo.str());
    ASSERT_TRUE(changes) << changes.error().text;
    EXPECT_THAT(changes->staged, ::testing::UnorderedElementsAreArray(want.staged));
    EXPECT_THAT(changes->unstaged, ::testing::UnorderedElementsAreArray(want.unstaged));
  }
}

// The index file is read here as well as by the library: every damaged form,
// its checksum made right again so that reading goes on past the header, is
// the library's error, and is read without a step past the file's end or
// out of the working tree (the sanitizers watch the first).
TEST(GitStatus, DamagedIndexFilesAreReadWithinBounds) {
  Repo repo;
  repo.write("dir/a.txt", "a\n");
  repo.git({"add", "-N", "dir/a.txt"});  // an extended entry: version 3
  const auto index = repo.path() / ".git" / "index";
  // Returns the index without its last 20 bytes, the SHA-1 checksum, which has to be computed anew
  // after a change.
  const auto body_of = [&] {
    const std::string good = testing::read_file(index);
    return good.substr(0, good.size() - 20);
  };
  const std::string body = body_of();
  repo.git({"update-index", "--index-version", "4"});
  const std::string v4 = body_of();
  // The header takes 12 bytes and the fixed part of an entry 62: 40 of file data, 20 of object
  // name and 2 of flags. The first entry's path data therefore starts at offset 74, and the edits
  // below count on that.
  ASSERT_GT(v4.size(), 12U + 62 + 3);
  const auto with_checksum = [&](std::string bytes) {
    // The body is written to the index file first just so that sha1sum has something to hash; the
    // caller then writes the full bytes over it.
    testing::write_file(index, bytes);
    const std::string hex =
        run_program({"sha1sum", {index.string()}, repo.str(), std::nullopt, {}})->out;
    // The digest arrives as 40 hex digits, and each pair becomes one of the 20 raw bytes.
    for (std::size_t i = 0; i < 20; ++i)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16)));
    return bytes;
  };
  // Index numbers are big-endian, so the highest byte goes first: 3 is stored as 00 00 00 03.
  // Offset 4 holds the version and offset 8 the entry count.
  auto set32 = [](std::string bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    return bytes;
  };
  // The index holds two entries, README and dir/a.txt, so a count of 3 sends the reader on past
  // the last one. The second cut ends after "REA", three bytes into the first path. An extension
  // whose name starts with a lower-case letter, such as "link", may not be skipped by a reader
  // that does not know it.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"cut in the first entry", body.substr(0, 40)},
      {"cut in a path", body.substr(0, 12 + 62 + 3)},
      {"more entries than bytes", set32(body, 8, 0xffffffff)},
      {"one entry more", set32(body, 8, 3)},
      {"version 5", set32(body, 4, 5)},
      {"an extension past the end", body + "TREE" + std::string("\x7f\xff\xff\xff", 4)},
      {"a required extension unknown", body + "link" + std::string(4, '\0')},
      {"a path out of the working tree",
       [&] {
         std::string b = body;
         // The new path is nine bytes long like the old one, so the entry's stored length and
         // padding still fit and the path itself is the one thing wrong.
         b.replace(b.find("dir/a.txt"), 9, "../x/a.tx");
         return b;
       }()},
      {"a path dropping more than there was",
       [&] {
         std::string b = v4;
         b[12 + 62] = '\x7f';  // the first entry's varint: 127 bytes of no path before it
         return b;
       }()},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    testing::write_file(index, with_checksum(bytes));
    auto changes = read_changes_status(repo.str());
    ASSERT_FALSE(changes);
    EXPECT_THAT(changes.error().text, ::testing::StartsWith("Failed to get git statuses: "));
    auto flat = read_git_status(repo.str());
    ASSERT_FALSE(flat);
    // Both readers must fail with the same text, so neither shape accepts an index the other
    // refuses.
    EXPECT_EQ(flat.error().text, changes.error().text);
  }
}

// libgit2 1.5 cannot open these; they used to pass for folders holding no
// repository at all.
TEST(GitStatus, ASha256RepositoryIsAClearError) {
  TempDir dir;
  testing::git_in(dir.path(), {"init", "-q", "--object-format=sha256"});
  const std::string expected_start =
      "Cannot read this repository: it uses SHA-256 object names, which are not supported";
  auto flat = get_git_status(dir.str());
  ASSERT_FALSE(flat);
  EXPECT_THAT(flat.error().text, ::testing::StartsWith(expected_start));
  EXPECT_THAT(flat.error().text, ::testing::HasSubstr("extensions.objectformat"));
  auto changes = get_changes_status(dir.str());
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().text, flat.error().text);
  // The diff command opens the repository as well and has to give the same explanation.
  DiffBase unstaged;
  unstaged.kind = DiffBase::Kind::kUnstaged;
  EXPECT_EQ(get_file_diff_with_base(dir.str(), "README", unstaged).error().text, flat.error().text);

  // A linked worktree of one, found through its .git file and commondir.
  testing::write_file(dir.path() / "README", "x\n");
  testing::git_in(dir.path(), {"add", "README"});
  testing::git_in(dir.path(), {"commit", "-q", "-m", "one"});
  TempDir outside;
  // The folder made here holds no configuration of its own, just a pointer back to the main
  // repository, where the object format is recorded.
  testing::git_in(dir.path(), {"worktree", "add", "-q", outside.str() + "/linked"});
  auto linked = get_changes_status(outside.str() + "/linked");
  ASSERT_FALSE(linked);
  EXPECT_THAT(linked.error().text, ::testing::StartsWith(expected_start));

  // A .git file that is no pointer, however long, is no repository.
  TempDir hostile;
  // 10 << 20 is 10 MiB of path after the prefix. The answer is an ordinary "no repository", not an
  // error.
  testing::write_file(hostile.path() / ".git", "gitdir: " + std::string(10 << 20, 'a'));
  auto junk = get_changes_status(hostile.str());
  ASSERT_TRUE(junk) << junk.error().text;
  EXPECT_FALSE(junk->is_git_repo);
}

TEST(GitStatus, FoldersThatAreNoRepository) {
  Repo repo;
  std::filesystem::create_directories(repo.path() / "sub");
  TempDir plain;
  // The second path lies inside a repository but is not its top folder. It counts as no
  // repository, so the parent folders are not searched.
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
  // Unlike a plain folder, a bare repository is recognised, so the failure comes from listing its
  // files and is an error rather than is_git_repo being false.
  auto failed = read_git_status(bare.str());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().text, ::testing::StartsWith("Failed to get git statuses: "));
  EXPECT_THAT(failed.error().text, ::testing::HasSubstr("; class="));
}

// --- the cache ---------------------------------------------------------------

class StatusCacheTest : public ::testing::Test {
 protected:
  // The clock the cache reads through the lambda below, so time moves just when a test changes it.
  // It is declared before cache_ and is thus set before the cache is built, and it starts at one
  // hour to leave room for stepping back.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  StatusCache cache_{[this] { return now_; }};
  // The branch name serves as a label that tells one stored entry from another.
  static ChangesStatusInfo info(const std::string& branch) {
    ChangesStatusInfo i;
    i.branch = branch;
    return i;
  }
  // Takes its ticket right at the store, so no invalidation can fall in between and the entry is
  // kept. Tests of stale reads call begin_read themselves.
  void put(const std::string& key, const std::string& branch) {
    cache_.put(key, info(branch), cache_.begin_read(key));
  }
};

TEST_F(StatusCacheTest, ServedBelowThreeWholeSeconds) {
  put("/r", "main");
  now_ += std::chrono::milliseconds(2900);
  ASSERT_TRUE(cache_.get("/r"));
  EXPECT_EQ(cache_.get("/r")->branch, "main");
  // The age is now exactly 3000 ms, which is already too old; at 2900 ms the entry was still
  // served.
  now_ += std::chrono::milliseconds(100);
  EXPECT_FALSE(cache_.get("/r"));
  // Back at the time of storing, the entry would have age 0 and be served if get had merely
  // skipped it.
  now_ -= std::chrono::milliseconds(3000);  // removed, not just hidden
  EXPECT_FALSE(cache_.get("/r"));
}

TEST_F(StatusCacheTest, KeysAreTextsAndInvalidationIsPerKey) {
  put("/r", "a");
  // The trailing slash makes this a different key, though both name the same folder; dropping one
  // leaves the other.
  put("/r/", "b");
  cache_.invalidate("/r");
  EXPECT_FALSE(cache_.get("/r"));
  EXPECT_EQ(cache_.get("/r/")->branch, "b");
}

TEST_F(StatusCacheTest, OldestEntryMakesRoomAndARewriteEvictsNothing) {
  for (int i = 0; i < 32; ++i) {
    put("/r" + std::to_string(i), "x");
    // Gives the entries distinct times so that the oldest is clear. The 32 steps add up to 320 ms,
    // far below the three seconds, so a missing entry was evicted and not expired.
    now_ += std::chrono::milliseconds(10);
  }
  // At this point the cache is full. If a rewrite evicted an entry, /r0 would go here and /r1 at
  // the next put, and the loop below would find /r1 missing.
  put("/r5", "again");  // existing key: refreshed, nothing evicted
  put("/r32", "new");   // 33rd key: the earliest stored (/r0) goes
  EXPECT_FALSE(cache_.get("/r0"));
  for (int i = 1; i <= 32; ++i) EXPECT_TRUE(cache_.get("/r" + std::to_string(i))) << i;
  EXPECT_EQ(cache_.get("/r5")->branch, "again");
}

TEST_F(StatusCacheTest, AReadThatStartedBeforeAnInvalidationStoresNothing) {
  // The ticket marks when the read began. The invalidation that follows makes it out of date, so
  // the result it comes with is thrown away.
  const auto ticket = cache_.begin_read("/r");
  cache_.invalidate("/r");  // a commit lands while the read runs
  cache_.put("/r", info("stale"), ticket);
  EXPECT_FALSE(cache_.get("/r"));
  put("/r", "fresh");  // a read begun afterwards stores
  EXPECT_EQ(cache_.get("/r")->branch, "fresh");
}

// The invalidation table used to keep one row for every path ever
// invalidated, for the life of the process.
TEST_F(StatusCacheTest, InvalidationsOfManyPathsStayBoundedAndStillHoldBackStaleReads) {
  const auto early = cache_.begin_read("/r0");  // runs while every path is invalidated
  for (int i = 0; i < 10'000; ++i) cache_.invalidate("/r" + std::to_string(i));
  // Far more paths were invalidated than the table keeps, so rows must have been dropped along the
  // way.
  EXPECT_LE(cache_.remembered_invalidations(), StatusCache::kInvalidationCapacity);
  // /r0's invalidation is long forgotten, yet the read that began before it
  // stores nothing, nor does one for a path never invalidated.
  cache_.put("/r0", info("stale"), early);
  // The path was never invalidated, but with rows forgotten a ticket this old is refused for it
  // too. A lost store costs one more read, whereas a kept one could serve stale data.
  cache_.put("/never", info("stale"), early);
  EXPECT_FALSE(cache_.get("/r0"));
  EXPECT_FALSE(cache_.get("/never"));
  // This ticket is taken after the invalidations, so the store goes through, both for a path whose
  // row was dropped and for the last one invalidated.
  put("/r0", "fresh");
  put("/r9999", "fresh");
  EXPECT_EQ(cache_.get("/r0")->branch, "fresh");
  EXPECT_EQ(cache_.get("/r9999")->branch, "fresh");
  // Invalidating a path again needs no new row.
  const auto rows = cache_.remembered_invalidations();
  cache_.invalidate("/r9999");
  EXPECT_EQ(cache_.remembered_invalidations(), rows);
}

TEST(ChangesStatusCommand, ServesTheCacheUntilCleared) {
  Repo repo;
  // Fills the shared cache with a clean status, keyed by this repository's path.
  auto first = get_changes_status(repo.str());
  ASSERT_TRUE(first);
  EXPECT_THAT(first->unstaged, IsEmpty());
  repo.write("README", "changed outside\n");
  // The edit was made behind the commands' back, so nothing dropped the entry and the old, empty
  // list is served. This holds while the entry is less than three seconds old.
  EXPECT_THAT(get_changes_status(repo.str())->unstaged, IsEmpty());  // cached
  ASSERT_TRUE(git_clear_status_cache(repo.str()));
  // With the entry cleared, the repository is read anew and the edit appears.
  EXPECT_THAT(get_changes_status(repo.str())->unstaged, ElementsAre(ChangedFileInfo{"README", "modified"}));
  EXPECT_EQ(git_clear_status_cache(repo.str() + "/nope").error().text, "Path does not exist: " + repo.str() + "/nope");
}

}  // namespace
}  // namespace quorvane::commands
