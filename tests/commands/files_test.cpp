/*
 * Runs path validation, reading, writing and folder creation against the real file system. Each
 * fixture test works in a fresh temporary folder, plants its files there, calls the command and
 * then looks at the disk with helpers that do not use the code under test. Listing the folder
 * afterwards proves that no temporary file was left behind. Error texts are mostly compared word
 * for word, so a change of wording in the commands breaks these tests.
 */
#include "commands/files.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// The aliases further down lend this one class to three suites: TEST_F takes the suite name from
// the alias, so reports stay separate while the set-up is shared.
class TempFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in place, so it needs a writable string. A constructor
  // cannot use ASSERT macros, which return from the function, hence the abort.
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "quorvane-files-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the whole test run.
  ~TempFolder() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Names must be relative, since joining an absolute one would discard root_.
  [[nodiscard]] std::string at(const std::string& name) const { return (root_ / name).string(); }
  // Replaces an existing file's bytes in place, so its mode and links stay. The stream is a
  // temporary, closed at the end of its statement, so the bytes are written out before the path is
  // returned.
  std::string put(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
    return at(name);
  }
  // A file that cannot be opened also reads as empty here, so an expected "" needs a second check,
  // such as names(), to show that the file exists.
  [[nodiscard]] std::string contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Sorted because directory iteration has no fixed order. Lists one level only, with folders and
  // dot files included.
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
};

// An empty text means the path passes.
struct PathCase {
  std::string path;
  std::string error;
};

// "rel\0.." breaks all three rules and reports the dots; "rel\0ative" breaks the last two and
// reports the NUL. The dots are matched as plain text, so "/a/b..c" is refused although no
// component of it is "..".
TEST(ValidatePath, ChecksDotsThenNulThenAbsolute) {
  using namespace std::string_literals;
  // The s suffix keeps what follows an embedded NUL; a plain literal turned into a string would
  // stop there.
  const PathCase cases[] = {
      {"/home/u/project/src/main.rs", ""},
      {"/", ""},
      {"//server/share", ""},
      {"/a/.hidden/./b", ""},
      {"/a/../b", "Path traversal not allowed"},
      {"/a/b..c", "Path traversal not allowed"},
      {"/dir..name/file", "Path traversal not allowed"},
      {"../etc/passwd", "Path traversal not allowed"},
      {"rel\0.."s, "Path traversal not allowed"},
      {"rel\0ative"s, "Null bytes not allowed in path"},
      {"/abs\0"s, "Null bytes not allowed in path"},
      {"relative/path", "Path must be absolute"},
      {"./a", "Path must be absolute"},
      {"~/notes.md", "Path must be absolute"},
      {"", "Path must be absolute"},
      {" /leading-space", "Path must be absolute"},
      {"C:\\Users\\u\\file.txt", "Path must be absolute"},
      {"\\\\server\\share\\file", "Path must be absolute"},
  };
  for (const auto& c : cases) {
    // Prints NUL bytes as escapes, so the trace shows the whole path.
    SCOPED_TRACE(::testing::PrintToString(c.path));
    const auto result = validate_path(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error().text;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, c.error);
    }
  }
}

using ReadFile = TempFolder;

TEST_F(ReadFile, ReturnsTheBytesUnchanged) {
  // A byte-order mark, CRLF line endings and a NUL past the header all stay.
  const std::string text = "\xEF\xBB\xBFline one\r\nzwei \xC3\xBC\n" + std::string(600, 'x') +
                           std::string(1, '\0') + "tail";
  // The NUL lands at offset 621, after 21 bytes of text and 600 x's.
  auto read = read_file(put("keep.txt", text));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, text);

  auto empty = read_file(put("empty.txt", ""));
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_EQ(*empty, "");
}

TEST_F(ReadFile, TheSizeLimitIsInclusive) {
  // Text at the head, then a sparse run of zeros that is still valid UTF-8.
  const auto sized = [&](const std::string& name, off_t size) {
    // The letters fill exactly the part searched for NUL bytes. truncate then extends the file
    // with zeros, which would count as binary any earlier.
    const auto path = put(name, std::string(kBinaryHeaderBytes, 'a'));
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  };
  auto at_limit = read_file(sized("limit.txt", static_cast<off_t>(kMaxReadFileBytes)));
  ASSERT_TRUE(at_limit) << at_limit.error().text;
  EXPECT_EQ(at_limit->size(), kMaxReadFileBytes);

  // One byte more than the size just accepted.
  auto over = read_file(sized("over.txt", static_cast<off_t>(kMaxReadFileBytes) + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "File too large (>10MB)");
}

TEST_F(ReadFile, RefusesWhatIsNotAUtf8TextFile) {
  using namespace std::string_literals;
  const std::string utf16 = "\xFF\xFEh\0i\0 \0"s;
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  // 511 letters put the NUL at offset 511, so the header search must reach at least that far. The
  // UTF-16 text is also invalid UTF-8, yet reports as binary, which fixes the order of the two
  // checks. ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids.
  const Case cases[] = {
      {"nul-in-header.bin", std::string(511, 'a') + '\0', "Binary file detected"},
      {"nul-first.bin", "\0abc"s, "Binary file detected"},
      {"utf16.txt", utf16, "Binary file detected"},
      {"latin1.txt", "caf\xE9\n", "Failed to read file: stream did not contain valid UTF-8"},
      // A broken sequence past the header still fails the whole read.
      {"late-bad.txt", std::string(4000, 'a') + "\xC3(",
       "Failed to read file: stream did not contain valid UTF-8"},
      {"surrogate.txt", "\xED\xA0\x80", "Failed to read file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_file(put(c.name, c.bytes));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, c.error);
  }
}

TEST_F(ReadFile, ReportsTheStepThatFailed) {
  // Nothing ever opens the other end, so a plain blocking open for reading would wait for good.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  fs::create_symlink("/dev/zero", at("zeros"));
  struct Case {
    std::string path;
    std::string error;
  };
  // The prefix names the step and the system's text and error number follow: a missing file fails
  // at stat, a folder only at open. A relative path is turned away with the validation text alone.
  const Case cases[] = {
      {"relative.txt", "Path must be absolute"},
      {at("missing.txt"), "Failed to stat file: No such file or directory (os error 2)"},
      {at("folder"), "Failed to open file: Is a directory (os error 21)"},
      // Neither may hang the read or grow it without end.
      {at("pipe"), "Failed to open file: not a regular file"},
      {at("zeros"), "Failed to open file: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = read_file(c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, c.error);
  }
}

TEST_F(ReadFile, FollowsALinkToATextFile) {
  put("real.md", "# title\n");
  fs::create_symlink(at("real.md"), at("link.md"));
  auto read = read_file(at("link.md"));
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(*read, "# title\n");
}

using WriteFile = TempFolder;

TEST_F(WriteFile, CreatesAndReplacesLeavingNoTemporaryFile) {
  const auto path = at("notes.md");
  ASSERT_TRUE(write_file(path, "first version, rather long\n"));
  EXPECT_EQ(contents(path), "first version, rather long\n");
  // Each text is shorter than the last, so a writer that failed to cut the old content would leave
  // its tail behind.
  ASSERT_TRUE(write_file(path, "short\n"));
  EXPECT_EQ(contents(path), "short\n");
  ASSERT_TRUE(write_file(path, ""));
  EXPECT_EQ(contents(path), "");
  EXPECT_THAT(names(), ::testing::ElementsAre("notes.md"));

  // A new file gets the mode the umask leaves, not the temporary file's 0600.
  const mode_t mask = ::umask(027);
  ASSERT_TRUE(write_file(at("new.md"), "x"));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(at("new.md").c_str(), &st), 0);
  // 0666 less the mask 027 leaves 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(WriteFile, KeepsTheModeOfTheFileItReplaces) {
  const auto script = put("build.sh", "#!/bin/sh\necho old\n");
  // Set explicitly because put() creates files without execute bits; 0750 is therefore a mode that
  // a newly created file would not get.
  ASSERT_EQ(::chmod(script.c_str(), 0750), 0);
  ASSERT_TRUE(write_file(script, "#!/bin/sh\necho new\n"));
  struct stat st {};
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(contents(script), "#!/bin/sh\necho new\n");
}

// The three failures stop at different points. A missing parent prevents the temporary file, a
// folder as target lets it be written and fails at the rename, and a relative path is refused by
// validation. The second is the one that needs a clean-up, which the final listing checks.
TEST_F(WriteFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  fs::create_directory(at("folder"));
  put("folder/inside.txt", "kept");

  auto missing_parent = write_file(at("no-such-folder/file.txt"), "x");
  ASSERT_FALSE(missing_parent);
  EXPECT_EQ(missing_parent.error().text,
            "Failed to write temp file: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(at("no-such-folder")));

  auto onto_folder = write_file(at("folder"), "x");
  ASSERT_FALSE(onto_folder);
  // Only the prefix is compared, as the system's own text follows it.
  EXPECT_THAT(onto_folder.error().text, StartsWith("Failed to rename temp file: "));
  EXPECT_TRUE(fs::is_directory(at("folder")));
  EXPECT_EQ(contents(at("folder/inside.txt")), "kept");

  auto relative = write_file("folder/x.txt", "x");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text, "Path must be absolute");

  EXPECT_THAT(names(), ::testing::ElementsAre("folder"));
}

TEST_F(WriteFile, NeverTouchesAFileOfTheUsersAtTheTemporaryName) {
  // The user's own notes.txt.quor-tmp, and a link planted at that name.
  const auto own = put("notes.txt" + std::string(kWriteTempSuffix), "my scratch notes");
  const auto outside = put("outside.txt", "untouched");
  // A writer that simply opened this name for its temporary file would follow the link and
  // overwrite outside.txt.
  fs::create_symlink(outside, at("doc.txt") + std::string(kWriteTempSuffix));
  ASSERT_TRUE(write_file(at("notes.txt"), "saved"));
  ASSERT_TRUE(write_file(at("doc.txt"), "saved"));
  EXPECT_EQ(contents(own), "my scratch notes");
  EXPECT_EQ(contents(outside), "untouched");
  // Both suffixed names are still the planted ones, and no third temporary name remains beside
  // them.
  EXPECT_THAT(names(), ::testing::ElementsAre("doc.txt", "doc.txt.quor-tmp", "notes.txt",
                                              "notes.txt.quor-tmp", "outside.txt"));
}

// Renaming a new file over the path would turn a symbolic link into a plain file and part a hard
// link from its twin. The write therefore has to find the link's target first, and treat a file
// with several names differently.
TEST_F(WriteFile, WritesTheTargetOfALinkAndKeepsHardLinks) {
  fs::create_directory(at("dotfiles"));
  const auto real = put("dotfiles/bashrc", "old rc\n");
  fs::create_symlink("dotfiles/bashrc", at(".bashrc"));  // relative, as dotfile managers make them
  // The link's text counts from the folder that holds the link, not from the working directory of
  // the process.
  ASSERT_TRUE(write_file(at(".bashrc"), "new rc\n"));
  EXPECT_TRUE(fs::is_symlink(at(".bashrc")));
  EXPECT_EQ(contents(real), "new rc\n");

  fs::create_symlink("dotfiles/profile", at(".profile"));  // dangling: its target is made
  ASSERT_TRUE(write_file(at(".profile"), "made\n"));
  EXPECT_TRUE(fs::is_symlink(at(".profile")));
  EXPECT_EQ(contents(at("dotfiles/profile")), "made\n");

  const auto first = put("first.txt", "shared\n");
  fs::create_hard_link(first, at("second.txt"));
  // With a rename, first.txt would get a new inode and second.txt would keep the old text. Both
  // names showing the edit, with a link count of 2, means the shared inode itself was written.
  ASSERT_TRUE(write_file(first, "shared, edited\n"));
  EXPECT_EQ(contents(at("second.txt")), "shared, edited\n");
  EXPECT_EQ(fs::hard_link_count(first), 2u);
  EXPECT_THAT(names(),
              ::testing::ElementsAre(".bashrc", ".profile", "dotfiles", "first.txt", "second.txt"));
}

TEST_F(WriteFile, RefusesWhatIsNotARegularFileOrTooLarge) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", at("null"));
  const auto kept = put("kept.txt", "kept");
  struct Case {
    std::string path;
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {at("pipe"), "x", "Failed to write file: not a regular file"},
      {at("null"), "x", "Failed to write file: not a regular file"},
      // Larger than the editor would open again.
      {kept, std::string(kMaxReadFileBytes + 1, 'a'), "File too large (>10MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto written = write_file(c.path, c.content);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, c.error);
  }
  // A refused write must not have put a regular file in place of the pipe or the link.
  EXPECT_TRUE(fs::is_fifo(at("pipe")));
  EXPECT_TRUE(fs::is_symlink(at("null")));
  EXPECT_EQ(contents(kept), "kept");
  // Exactly the limit still passes, the same bound that read_file accepts.
  EXPECT_TRUE(write_file(kept, std::string(kMaxReadFileBytes, 'a')));
}

TEST_F(WriteFile, SavesOnlyWhileTheFileHoldsWhatTheCallerRead) {
  // Even empty text hashes to 16 lower-case hex digits. Fixing two known results keeps the hash
  // from changing unnoticed.
  EXPECT_EQ(content_hash(""), "cbf29ce484222325");
  EXPECT_EQ(content_hash("a"), "af63dc4c8601ec8c");

  const auto path = put("open.txt", "as read\n");
  const auto read_hash = content_hash("as read\n");
  put("open.txt", "another program's text\n");
  // The hash stands for the text the caller read, and the disk now holds other bytes, so the save
  // is refused and those bytes stay.
  auto refused = write_file(path, "my edits\n", read_hash);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kChangedOnDisk);
  EXPECT_EQ(contents(path), "another program's text\n");

  // A rewrite with the same bytes is no change.
  put("open.txt", "as read\n");
  ASSERT_TRUE(write_file(path, "my edits\n", read_hash));
  EXPECT_EQ(contents(path), "my edits\n");
  // Nothing left to destroy once the file is gone.
  fs::remove(path);
  // The hash matches what was last on disk, but there is no file to compare it with; the save
  // creates one.
  ASSERT_TRUE(write_file(path, "again\n", content_hash("my edits\n")));
  EXPECT_EQ(contents(path), "again\n");
  EXPECT_THAT(names(), ::testing::ElementsAre("open.txt"));
}

// Which writer finishes last is left open. The test asks only that every save succeeds and that
// the file equals one version in full.
TEST_F(WriteFile, OverlappingSavesOfOnePathEndWithOneWholeContent) {
  const auto path = at("shared.txt");
  std::vector<std::string> versions;
  // Eight texts of 64 KiB, each made of a single letter, so a mixture of two saves could not equal
  // any of them.
  for (char c = 'a'; c < 'a' + 8; ++c) versions.emplace_back(64 * 1024, c);
  std::vector<std::thread> writers;
  // Sized before the threads start and never resized, so each thread fills its own slot without a
  // lock. An empty optional would mean that a slot was never filled.
  std::vector<std::optional<Result<void>>> results(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i)
    writers.emplace_back([&, i] { results[i] = write_file(path, versions[i]); });
  // The threads use these locals by reference, so all must finish before the results are read or
  // the test returns.
  for (auto& t : writers) t.join();
  for (const auto& r : results) EXPECT_TRUE(r && *r);
  EXPECT_THAT(versions, ::testing::Contains(contents(path)));
  EXPECT_THAT(names(), ::testing::ElementsAre("shared.txt"));
}

using CreateDirectory = TempFolder;

TEST_F(CreateDirectory, MakesEveryMissingLevelAndAcceptsAnExistingFolder) {
  const auto deep = at("one/two/three");
  ASSERT_TRUE(create_directory(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // A repeated call on a finished path succeeds, so callers need not check for the folder first.
  EXPECT_TRUE(create_directory(deep));
  EXPECT_TRUE(create_directory(root_.string()));
}

// A file at the end of the path and one in the middle give the same error 20, although mkdir
// itself reports an existing last component as "File exists". No "Failed to" prefix is added here,
// unlike in the read and write errors.
TEST_F(CreateDirectory, AFileInTheWayGivesTheSystemsMessageAlone) {
  put("taken", "");
  auto last = create_directory(at("taken"));
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().text, "Not a directory (os error 20)");
  auto below = create_directory(at("taken/sub"));
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().text, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quorvane::commands
