/*
 * Runs sources::fs::complete_path against real folders on disk: a test fills temporary folders,
 * passes a typed token, the working folder, an optional home folder and sometimes a shell, then
 * compares the candidates in order. The FsSource fixture builds one shared layout, and its
 * complete() sends the results through displays(), which also checks the fields that hold for
 * plain names. The quoting test reads the candidates directly, because there the value to type
 * differs from the display.
 */
#include <gtest/gtest.h>

#include "completer/sources.hpp"
#include "temp_folder.hpp"

namespace quorvane::completer {
namespace {

using testing_support::TempFolder;
using Displays = std::vector<std::string>;

// A trailing slash on the display is what tells a folder from a file here. The EXPECT checks are
// not fatal, so a wrong field is reported and the list still goes back to be compared. Not usable
// for names that need quoting, where display and value differ.
Displays displays(const std::vector<Candidate>& candidates) {
  Displays out;
  for (const auto& c : candidates) {
    EXPECT_EQ(c.display, c.value);
    EXPECT_EQ(c.kind, c.display.ends_with("/") ? SuggestKind::kDirectory : SuggestKind::kFile);
    EXPECT_EQ(c.source, kSourceFs);
    out.push_back(c.display);
  }
  return out;
}

// gtest makes a new fixture for each test, so files made in one are not seen by another. The
// layout mixes upper and lower case, a dot folder, a link to a folder and a name outside ASCII,
// and the expected lists depend on it: a new entry can change several of them.
class FsSource : public testing::Test {
 protected:
  void SetUp() override {
    w_.folder("src/models");
    w_.file("src/main.rs");
    w_.file("src/Makefile");
    w_.file("README");
    w_.folder(".git");
    w_.folder("Docs");
    w_.file("b");
    w_.file("\xc3\x89t\xc3\xa9");  // Été
    w_.link(w_.at("src"), "srclink");
    home_.folder("Documents");
    home_.file("doc.txt");
  }
  Displays complete(std::string_view token, bool with_home = true) {
    std::optional<std::string_view> home;
    // With with_home false the source gets no home folder at all, which is not the same as an
    // empty path.
    if (with_home) home = home_.path();
    return displays(sources::fs::complete_path(token, w_.path(), home));
  }
  TempFolder w_, home_;
};

TEST_F(FsSource, EmptyTokenListsEverythingFoldersFirst) {
  // Within the files the order is by bytes: R (0x52) comes before b (0x62), and the 0xC3 that
  // starts the last name comes after the ASCII letters.
  EXPECT_EQ(complete(""),
            (Displays{"Docs/", "src/", ".git/", "README", "b", "srclink", "\xc3\x89t\xc3\xa9"}));
}

TEST_F(FsSource, PrefixIgnoresAsciiCaseAndKeepsTheTypedFolder) {
  EXPECT_EQ(complete("src/ma"), (Displays{"src/Makefile", "src/main.rs"}));
  // models/ leads although M sorts before m, since folders go first; the two files then follow in
  // byte order.
  EXPECT_EQ(complete("src/M"), (Displays{"src/models/", "src/Makefile", "src/main.rs"}));
  EXPECT_EQ(complete("d"), (Displays{"Docs/"}));
  EXPECT_EQ(complete("./sr"), (Displays{"./src/", "./srclink"}));
  // An absolute token gives absolute displays, even for a folder inside the working folder.
  EXPECT_EQ(complete(w_.at("src/mo")), (Displays{w_.at("src/models/")}));
}

TEST_F(FsSource, NonAsciiLettersMustMatchExactly) {
  EXPECT_EQ(complete("\xc3\xa9"), Displays{});  // é does not find Été
  EXPECT_EQ(complete("\xc3\x89"), (Displays{"\xc3\x89t\xc3\xa9"}));
}

TEST_F(FsSource, HomeExpansionKeepsTheTilde) {
  EXPECT_EQ(complete("~/Doc"), (Displays{"~/Documents/", "~/doc.txt"}));
  EXPECT_EQ(complete("~/Doc", false), Displays{});  // taken literally: W/~/ does not exist
  // A bare tilde completes to itself with a slash; the entries of the home folder are not listed
  // until that slash is typed.
  EXPECT_EQ(complete("~"), (Displays{"~/"}));
  EXPECT_EQ(complete("~nobody/x"), Displays{});
}

TEST_F(FsSource, NothingForMissingFoldersAndFiles) {
  EXPECT_EQ(complete("nowhere/"), Displays{});
  // README exists but is a file, so there is nothing to list below it and the result is empty.
  EXPECT_EQ(complete("README/"), Displays{});
}

// srclink points to src, yet it gets no slash, and displays() therefore demands kFile for it.
TEST_F(FsSource, ALinkToAFolderIsAFile) { EXPECT_EQ(complete("srcl"), (Displays{"srclink"})); }

// The word is read as the shell reads it; the value keeps what was typed up
// to the last "/" and types the rest so the shell reads the name back.
TEST(FsSourceQuoting, QuotedAndEscapedWordsNameTheFileAndTypeItQuoted) {
  TempFolder w, home;
  w.file("my file.txt");
  w.file("my dir/in.txt");
  w.file("x;touch PWNED");
  w.file("back\\slash.txt");
  w.file("-rf");
  w.file("it's");
  home.folder("Doc files");
  struct Case {
    const char* token;
    ShellKind shell;
    std::vector<std::pair<std::string, std::string>> rows;  // (display, value)
  };
  const Case cases[] = {
      {"./my\\ f", ShellKind::kBash, {{"./my file.txt", "./my\\ file.txt"}}},
      {"\"./my f", ShellKind::kBash, {{"./my file.txt", "\"./my file.txt\""}}},
      {"my\\ d", ShellKind::kZsh, {{"my dir/", "my\\ dir/"}}},
      {"'./my d", ShellKind::kFish, {{"./my dir/", "'./my dir/'"}}},
      {"$'my f", ShellKind::kZsh, {{"my file.txt", "$'my file.txt'"}}},
      {"\"my dir\"/", ShellKind::kBash, {{"my dir/in.txt", "\"my dir\"/in.txt"}}},
      {"~/Doc\\ f", ShellKind::kBash, {{"~/Doc files/", "~/Doc\\ files/"}}},
      {"x", ShellKind::kBash, {{"x;touch PWNED", "x\\;touch\\ PWNED"}}},
      {"x", ShellKind::kFish, {{"x;touch PWNED", "x\\;touch\\ PWNED"}}},
      {"ba", ShellKind::kBash, {{"back\\slash.txt", "back\\\\slash.txt"}}},
      {"back\\\\", ShellKind::kBash, {{"back\\slash.txt", "back\\\\slash.txt"}}},
      {"-", ShellKind::kBash, {{"-rf", "./-rf"}}},
      {"'it", ShellKind::kBash, {{"it's", "'it'\\''s'"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& r : sources::fs::complete_path(c.token, w.path(), home.path(), c.shell))
      rows.emplace_back(r.display, r.value);
    EXPECT_EQ(rows, c.rows) << c.token;
  }
  // A quoted "~" is no home folder.
  EXPECT_TRUE(sources::fs::complete_path("'~'/Doc", w.path(), home.path()).empty());
}

TEST(FsSourceFolders, FoldersFirstAndVisibleNamesBeforeDotEntries) {
  TempFolder w;
  w.folder(".git");
  w.folder("src");
  w.file("README");
  w.file(".env");
  // Folders-first outranks the dot rule: .git/ comes before README, and .env is last.
  EXPECT_EQ(displays(sources::fs::complete_path("", w.path(), std::nullopt)),
            (Displays{"src/", ".git/", "README", ".env"}));
  EXPECT_EQ(displays(sources::fs::complete_path(".", w.path(), std::nullopt)),
            (Displays{".git/", ".env"}));
}

TEST(FsSourceFolders, ANulInThePathListsNothing) {
  testing_support::TempFolder w;
  w.folder("src");
  w.file("src/a");
  // Adding the NUL as a char keeps it inside the string. A system call that takes a C string would
  // stop there and open src, and its file a would show up.
  const std::string token = std::string("src") + '\0' + "x/";
  EXPECT_TRUE(sources::fs::complete_path(token, w.path(), std::nullopt).empty());
}

TEST(FsSourceFolders, FoldersSortByTheirDisplayWithTheSlash) {
  testing_support::TempFolder w;
  // The same four names are made as folders and as files, so the slash is the one thing that can
  // change their order.
  for (const char* name : {"a", "a-b", "a0", "a.b"}) {
    w.folder(std::string("d/") + name);
    w.file(std::string("f/") + name);
  }
  Displays folders, files;
  for (const auto& c : sources::fs::complete_path("d/", w.path(), std::nullopt))
    folders.push_back(c.display);
  for (const auto& c : sources::fs::complete_path("f/", w.path(), std::nullopt))
    files.push_back(c.display);
  // "-" and "." sort before "/", "0" after it.
  EXPECT_EQ(folders, (Displays{"d/a-b/", "d/a.b/", "d/a/", "d/a0/"}));
  // Without the slash, a is a prefix of the other names and so comes first.
  EXPECT_EQ(files, (Displays{"f/a", "f/a-b", "f/a.b", "f/a0"}));
}

}  // namespace
}  // namespace quorvane::completer
