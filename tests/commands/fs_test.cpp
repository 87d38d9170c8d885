// Listings, the project tree with git marks from real repositories, the two
// searches' argument rules and limits, and project icons, on real folders.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/fs.hpp"
#include "git/git_fixture.hpp"

namespace quorvane::commands {
namespace {

using testing::Repo;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Keeps the order of the nodes, so comparing the result with a list checks the sorting as well as
// the names.
std::vector<std::string> names(const std::vector<FileNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.name);
  return out;
}

// Folders get a trailing "/", so one comparison of strings checks order, path and is_dir together:
// a folder src gives "src/", while a link reported as no folder stays bare.
std::vector<std::string> relatives(const std::vector<FileTreeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.relative_path + (e.is_dir ? "/" : ""));
  return out;
}

// Matches the whole relative path, not its end. The pointer leads into the caller's vector and is
// good only while that vector lives unchanged; nullptr means the path is not listed, so a test
// that dereferences the result at once relies on the entry being there.
const FileTreeEntry* find(const std::vector<FileTreeEntry>& entries, const std::string& rel) {
  for (const auto& e : entries)
    if (e.relative_path == rel) return &e;
  return nullptr;
}

TEST(ListDirectory, KeepsFourDotNamesAndSortsFoldersFirstByLowerCasedName) {
  TempDir t;
  for (const char* name : {".git", ".github", ".vscode", ".GitHub", "b", "Src"}) fs::create_directory(t.path() / name);
  // A hex escape takes in every hex digit that follows it. Here "t" and "." end the escapes; a
  // letter from a to f in their place would be read as part of the byte.
  for (const char* name : {".env", ".env.example", ".gitignore", ".DS_Store", "a.txt", "README.md", "\xC3\x89t\xC3\xA9.md", "ab"})
    write_file(t.path() / name, "");
  fs::create_directory_symlink(t.path() / "b", t.path() / "blink");
  // Opening a FIFO for reading blocks until a writer comes, so a listing that opened its entries
  // would hang here.
  ASSERT_EQ(::mkfifo((t.path() / "pipe").c_str(), 0600), 0);  // listed, never opened
  auto listed = list_directory(t.str(), std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  // Of the dot names only .github, .vscode, .env.example and .gitignore remain; .GitHub goes, so
  // the match is by exact case. Sorting ignores case: "b" comes before "Src", though the byte "S"
  // (0x53) is below "b" (0x62). The link "blink" sorts among the files although it leads to a
  // folder, and the accented name comes last because its first byte, 0xC3, is above all ASCII.
  EXPECT_EQ(names(*listed), (std::vector<std::string>{".github", ".vscode", "b", "Src", ".env.example", ".gitignore",
                                                      "a.txt", "ab", "blink", "pipe", "README.md",
                                                      "\xC3\x89t\xC3\xA9.md"}));
  for (const auto& n : *listed) {
    EXPECT_EQ(n.path, t.str() + "/" + n.name);
    EXPECT_EQ(n.is_dir, n.name == ".github" || n.name == ".vscode" || n.name == "b" || n.name == "Src") << n.name;
    EXPECT_FALSE(n.git_status.has_value());
  }
  // A trailing slash on the request must not be doubled in the paths that come back.
  auto with_slash = list_directory(t.str() + "/", std::nullopt);
  ASSERT_TRUE(with_slash.has_value());
  EXPECT_EQ(with_slash->front().path, t.str() + "/.github");
}

TEST(ListDirectory, RefusalsAndUnreadableFolders) {
  TempDir t;
  write_file(t.path() / "file", "");
  struct Case {
    std::string path;
    std::string error;
  };
  // The ".." check looks at the text, not at path components, so "a..b" is refused although it
  // climbs nowhere. It also runs before the disk is touched: no a..b exists, yet the error is not
  // the one for a missing folder.
  const Case cases[] = {
      {"relative/x", "Path must be absolute"},
      {t.str() + "/a..b", "Path traversal not allowed"},
      {t.str() + "/missing", "Failed to read directory: No such file or directory (os error 2)"},
      {t.str() + "/file", "Failed to read directory: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = list_directory(c.path, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, c.error);
    auto tree = list_project_tree(c.path, std::nullopt);
    ASSERT_FALSE(tree.has_value());
  }
  // The tree resolves its root before reading it. A missing folder therefore fails while
  // resolving, and a plain file only while reading, with a text that names the folder, unlike that
  // of list_directory.
  EXPECT_EQ(list_project_tree(t.str() + "/missing", std::nullopt).error().text,
            "Cannot resolve project path: No such file or directory (os error 2)");
  EXPECT_EQ(list_project_tree(t.str() + "/file", std::nullopt).error().text,
            "Failed to read directory " + t.str() + "/file: Not a directory (os error 20)");
}

TEST(ProjectTree, DepthFirstWithSkippedFoldersEmptyAndLinksNotFollowed) {
  TempDir t;
  const fs::path p = t.path() / "proj";
  for (const char* f : {"src/lib/x.rs", "src/main.rs", ".github/workflows/ci.yml", ".vscode/settings.json",
                        ".git/HEAD", ".cache/blob", "node_modules/pkg/index.js", "target/debug/app", "README.md"})
    write_file(p / f, "");
  fs::create_directory_symlink(p / "src", p / "srclink");
  fs::create_directory_symlink(p, t.path() / "via-link");
  auto tree = list_project_tree((t.path() / "via-link").string(), std::nullopt);
  ASSERT_TRUE(tree.has_value()) << tree.error().text;
  // Three treatments show here: .git and .cache are left out altogether, node_modules and target
  // are listed but not entered, and the other folders are walked with their content right after
  // them. srclink appears without "/" and without children; following links could list src twice
  // or run in circles.
  EXPECT_EQ(relatives(*tree),
            (std::vector<std::string>{".github/", ".github/workflows/", ".github/workflows/ci.yml", ".vscode/",
                                      ".vscode/settings.json", "node_modules/", "src/", "src/lib/", "src/lib/x.rs",
                                      "src/main.rs", "target/", "README.md", "srclink"}));
  // The root was given as via-link, but the paths start with the real folder proj, so a link is
  // resolved at the root and only there.
  for (const auto& e : *tree) EXPECT_EQ(e.path, p.string() + "/" + e.relative_path);
}

// Runs `body` in a child without root's right to read every folder.
template <class F>
bool as_plain_user(F body) {
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its
  // rights. A gtest failure in the child would not reach the parent's results, which is why `body`
  // answers with a bool.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group must go first: after setuid the process no longer has the right to change it.
    // Status 2 stands for a failed drop and 1 for a false body. _exit leaves without running the
    // exit handlers and static destructors copied from the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal counts as failure too, since WEXITSTATUS means something only after
  // a normal exit.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProjectTree, OneUnreadableFolderFailsTheTreeButNotTheParentsListing) {
  TempDir t;
  write_file(t.path() / "a/locked/secret", "");
  // The child may run as another user, who needs search permission on each folder above "locked";
  // otherwise the error would name a different folder.
  fs::permissions(t.path(), fs::perms::all);
  fs::permissions(t.path() / "a", fs::perms::all);
  ::chmod((t.path() / "a/locked").c_str(), 0);
  const std::string root = t.str();
  // EXPECT and not ASSERT, so that a failure still reaches the chmod below that gives the locked
  // folder its rights back.
  EXPECT_TRUE(as_plain_user([&] {
    auto tree = build_project_tree(root, FolderStatus{});
    auto listing = list_directory(root + "/a", std::nullopt);
    return !tree.has_value() &&
           tree.error().text == "Failed to read directory " + root + "/a/locked: Permission denied (os error 13)" &&
           listing.has_value() && listing->size() == 1;
  }));
  ::chmod((t.path() / "a/locked").c_str(), 0700);
}

TEST(GitMarks, FoldersTakeTheirFilesMarksAndStagedNewShows) {
  Repo repo;
  repo.write("src/lib/x.rs", "a\n");
  repo.write("other/y.txt", "y\n");
  repo.commit_all("two");
  repo.write("src/lib/x.rs", "b\n");
  repo.write("added.txt", "1\n");
  repo.git({"add", "added.txt"});
  // The file is now both new in the index and changed again in the working tree; the staged-new
  // mark must win.
  repo.write("added.txt", "2\n");
  auto tree = list_project_tree(repo.str(), std::nullopt);
  ASSERT_TRUE(tree.has_value()) << tree.error().text;
  for (const char* rel : {"src", "src/lib", "src/lib/x.rs"}) {
    ASSERT_NE(find(*tree, rel), nullptr) << rel;
    EXPECT_EQ(find(*tree, rel)->git_status, "modified") << rel;
  }
  EXPECT_EQ(find(*tree, "added.txt")->git_status, "staged-new");
  EXPECT_EQ(find(*tree, "other")->git_status, std::nullopt);
  // This test writes no README, so the line relies on the one that the Repo fixture brings.
  EXPECT_EQ(find(*tree, "README")->git_status, std::nullopt);
}

TEST(GitMarks, AConflictMarksItsFileWithItsKindAndEveryFolderAbove) {
  Repo repo;
  ASSERT_TRUE(repo.merge_with_conflict("src/lib/x.rs", "ours\n", "theirs\n"));
  // By path, src/a.txt comes before src/lib/x.rs. If a folder simply took the first mark found
  // below it, src would be "new" instead of "conflicted".
  repo.write("src/a.txt", "untracked, and first below src\n");
  auto tree = list_project_tree(repo.str(), std::nullopt);
  ASSERT_TRUE(tree.has_value()) << tree.error().text;
  for (const auto& [rel, mark] :
       std::vector<std::pair<std::string, std::string>>{{"src", "conflicted"},
                                                        {"src/lib", "conflicted"},
                                                        {"src/lib/x.rs", "both-added"},
                                                        {"src/a.txt", "new"}}) {
    ASSERT_NE(find(*tree, rel), nullptr) << rel;
    EXPECT_EQ(find(*tree, rel)->git_status, mark) << rel;
  }
}

TEST(GitMarks, WholePathsRelativeToTheRepositoryNotSuffixes) {
  Repo repo;
  repo.write("b.txt", "1\n");
  repo.write("ab.txt", "1\n");
  repo.write("sub/b.txt", "1\n");
  repo.write("app/src/main.c", "1\n");
  repo.write("app/main.c", "1\n");
  repo.commit_all("files");
  // "b.txt" is also the end of "ab.txt" and "sub/b.txt", both unchanged. Matching by suffix would
  // mark them as well.
  repo.write("b.txt", "2\n");
  repo.write("app/src/main.c", "2\n");

  auto top = list_directory(repo.str(), std::nullopt);
  ASSERT_TRUE(top.has_value());
  for (const auto& n : *top) {
    const bool marked = n.name == "b.txt" || n.name == "app";
    EXPECT_EQ(n.git_status.has_value(), marked) << n.name;
  }
  auto sub = list_directory(repo.str() + "/sub", repo.str());
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(sub->at(0).git_status, std::nullopt);  // sub/b.txt is unchanged

  // A project that is a subfolder of its repository.
  auto tree = list_project_tree(repo.str() + "/app", repo.str());
  ASSERT_TRUE(tree.has_value());
  // Git names this file app/src/main.c while the tree calls it src/main.c, so the project's place
  // in the repository has to be taken into account. The unchanged app/main.c must not pick up the
  // mark of its namesake.
  EXPECT_EQ(find(*tree, "src")->git_status, "modified");
  EXPECT_EQ(find(*tree, "src/main.c")->git_status, "modified");
  EXPECT_EQ(find(*tree, "main.c")->git_status, std::nullopt);

  // Without a repository, or with one that is not, nothing is marked.
  for (const std::optional<std::string>& repo_path : {std::optional<std::string>(), std::optional<std::string>("/tmp")}) {
    // With no repository given, the tests above still get marks at a repository's own root. Here
    // the root is a subfolder, and its parents are not searched for a repository.
    auto plain = list_project_tree(repo.str() + "/app", repo_path);
    ASSERT_TRUE(plain.has_value());
    for (const auto& e : *plain) EXPECT_EQ(e.git_status, std::nullopt) << e.relative_path;
  }
}

TEST(Search, ArgumentChecksComeInOrder) {
  TempDir t;
  const std::string kilo(1000, 'q');
  std::string multibyte;
  while (multibyte.size() < 1001) multibyte += "\xE2\x82\xAC";  // 1002 bytes, 334 characters
  struct Case {
    std::string root;
    std::string query;
    const char* error;  // nullptr: accepted
  };
  // The first two rows break two rules at once, a bad path and an empty query, and must report the
  // path. The length limit counts bytes: 1000 pass, 1001 do not, and 334 characters of three bytes
  // each are refused at 1002. A query of blanks is not treated as empty.
  const Case cases[] = {
      {"rel", "", "Path must be absolute"},
      {t.str() + "/..", "", "Path traversal not allowed"},
      {t.str(), "", "Search query cannot be empty"},
      {t.str(), kilo, nullptr},
      {t.str(), kilo + "q", "Search query too long (max 1000 characters)"},
      {t.str(), multibyte, "Search query too long (max 1000 characters)"},
      {t.str(), "   ", nullptr},
      {t.str(), "a\nb", nullptr},  // matches no line, but is no error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.size());
    auto text = ripgrep_search(c.root, c.query, true, std::nullopt);
    auto names = file_name_search(c.root, c.query, std::nullopt);
    if (c.error == nullptr) {
      EXPECT_TRUE(text.has_value());
      EXPECT_TRUE(names.has_value());
    } else {
      ASSERT_FALSE(text.has_value());
      ASSERT_FALSE(names.has_value());
      EXPECT_EQ(text.error().text, c.error);
      EXPECT_EQ(names.error().text, c.error);
    }
  }
}

TEST(Search, LimitsAndPathForms) {
  TempDir t;
  std::string many;
  for (int i = 0; i < 300; ++i) many += "hit\n";
  write_file(t.path() / "a.txt", many);
  // The files are empty, so they add matches to the name search only; the text search finds just
  // the 300 lines of a.txt.
  for (int i = 0; i < 250; ++i) write_file(t.path() / ("hit" + std::to_string(i)), "");
  EXPECT_EQ(ripgrep_search(t.str(), "hit", true, std::nullopt)->size(), 200u);
  // Zero means no results, not "no limit"; only an absent limit gives the default of 200.
  EXPECT_EQ(ripgrep_search(t.str(), "hit", true, 0)->size(), 0u);
  // A huge limit is not cut back to the default. Reserving room for 2^62 results up front would
  // fail here.
  EXPECT_EQ(ripgrep_search(t.str(), "hit", true, std::uint64_t{1} << 62)->size(), 300u);
  EXPECT_EQ(file_name_search(t.str(), "HIT", std::nullopt)->size(), 200u);
  EXPECT_EQ(file_name_search(t.str(), "hit", 0)->size(), 0u);
  EXPECT_EQ(file_name_search(t.str(), "hit", std::uint64_t{1} << 62)->size(), 250u);
  const auto slash = ripgrep_search(t.str() + "/", "hit", true, 1);
  EXPECT_EQ(slash->at(0).path, t.str() + "/a.txt");
  EXPECT_EQ(slash->at(0).line_number, 1u);
  // "hit7" is also part of hit70 to hit79, and which one comes first is not fixed here, so the
  // path is compared with the entry's own relative_path.
  const auto named = file_name_search(t.str() + "/", "hit7", 1);
  EXPECT_EQ(named->at(0).path, t.str() + "/" + named->at(0).relative_path);
}

TEST(Search, GitIgnoreInsideARepositoryOnlyAndDotIgnoreEverywhere) {
  TempDir t;
  write_file(t.path() / "plain/.gitignore", "skip.txt\n");
  write_file(t.path() / "plain/.ignore", "gone.txt\n");
  write_file(t.path() / "plain/skip.txt", "needle\n");
  write_file(t.path() / "plain/gone.txt", "needle\n");
  Repo repo;
  repo.write(".gitignore", "skip.txt\n");
  repo.write("skip.txt", "needle\n");
  repo.write("keep.txt", "needle\n");
  repo.write(".hidden/x.txt", "needle\n");
  // Outside a repository .gitignore has no effect, so skip.txt is found, while .ignore still hides
  // gone.txt.
  const auto plain = ripgrep_search(t.str() + "/plain", "needle", true, std::nullopt);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->at(0).path, t.str() + "/plain/skip.txt");
  // Nothing was committed, so the ignore rules work from the files on disk. skip.txt falls to
  // .gitignore and .hidden/x.txt to its dot folder, which leaves keep.txt.
  const auto in_repo = ripgrep_search(repo.str(), "needle", true, std::nullopt);
  ASSERT_EQ(in_repo->size(), 1u);
  EXPECT_EQ(in_repo->at(0).path, repo.str() + "/keep.txt");
  const auto names = file_name_search(repo.str(), ".txt", std::nullopt);
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ(names->at(0).relative_path, "keep.txt");
}

TEST(ProjectIcon, CandidatesThenIconFoldersWithTheIcoFallback) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> expected;
  };
  // Fixed candidates are tried before the icon folders. Among those, folder order outweighs file
  // type: png beats ico only within one folder, so assets/icons/app.ico wins over icons/a.png.
  const Case cases[] = {
      {"candidate order", {"logo.png", "public/logo.svg"}, "public/logo.svg"},
      {"ico alone", {"assets/icons/app.ico"}, "assets/icons/app.ico"},
      {"png beats ico in one folder", {"assets/icons/app.ico", "assets/icons/z.png"}, "assets/icons/z.png"},
      {"an earlier folder's ico beats a later png", {"assets/icons/app.ico", "icons/a.png"}, "assets/icons/app.ico"},
      {"extension case counts", {"icons/A.PNG"}, std::nullopt},
      {"a dot name has no extension", {"icons/.png"}, std::nullopt},
      {"webp in assets", {"assets/pic.webp"}, "assets/pic.webp"},
      {"nothing", {"README.md"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    for (const auto& f : c.files) write_file(t.path() / f, "x");
    auto icon = detect_project_icon(t.str());
    // Finding no icon is a success holding an empty optional, not an error.
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(*icon, c.expected ? std::optional<std::string>(t.str() + "/" + *c.expected) : std::nullopt);
  }
}

TEST(ProjectIcon, LinksOutOfTheProjectFoldersAndHugeFiles) {
  TempDir outside;
  write_file(outside.path() / "logo.png", "x");
  TempDir t;
  // The link lies in the project but its target does not, so it is passed over and the search goes
  // on to logo.svg.
  fs::create_symlink(outside.path() / "logo.png", t.path() / "logo.png");
  write_file(t.path() / "logo.svg", "x");
  EXPECT_EQ(*detect_project_icon(t.str()), t.str() + "/logo.svg");
  fs::create_directory(t.path() / "icon.png");  // a folder counts as present
  EXPECT_EQ(*detect_project_icon(t.str()), t.str() + "/icon.png");
  TempDir big;
  write_file(big.path() / "public/favicon.png", "x");
  // Growing the file sets its size to one byte over the limit without writing that much data. The
  // oversized candidate is skipped, not reported as an error.
  fs::resize_file(big.path() / "public/favicon.png", kMaxIconBytes + 1);
  write_file(big.path() / "logo.svg", "x");
  EXPECT_EQ(*detect_project_icon(big.str()), big.str() + "/logo.svg");
  EXPECT_EQ(detect_project_icon("rel").error().text, "Path must be absolute");
  EXPECT_EQ(*detect_project_icon(t.str() + "/missing"), std::nullopt);
  // The text of this path starts with the root; it is refused because the link's target is what
  // counts.
  EXPECT_EQ(ensure_within_root(t.str() + "/logo.png", t.str()).error().text, "Path escapes project root");
  EXPECT_TRUE(ensure_within_root(t.str() + "/logo.svg", t.str()).has_value());
}

}  // namespace
}  // namespace quorvane::commands
