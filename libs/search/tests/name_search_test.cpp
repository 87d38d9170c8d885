// File-name search over real folders and the Unicode lower-casing it uses.

#include "search/name_search.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/utf8.hpp"
#include "temp_tree.hpp"

namespace quorvane::search {
namespace {

using testing::TempTree;

// Searches real folders by file name and checks which relative paths come back, with lower_case()
// tested beside it. The search tests fill a TempTree and go through found(), which turns off the
// lookup of the user's global exclude file and sorts the hits, so a result depends neither on the
// machine's git settings nor on walk order. One test also runs ripgrep through output_of() and
// lines_of() and requires each name it reports to be among the search's own.
std::vector<std::string> found(const std::string& root, const std::string& query, std::uint64_t limit = 100) {
  WalkOptions o;
  o.locate_global_excludes = false;
  std::vector<std::string> out;
  for (const auto& h : search_names(root, query, limit, o)) out.push_back(h.relative_path);
  std::sort(out.begin(), out.end());
  return out;
}

// C linkage ties this to the process's own environment list although it is declared inside a
// namespace; posix_spawnp() passes it on to the child.
extern "C" char** environ;

// What `program args...` printed, run in `cwd` without a shell.
std::string output_of(const std::string& cwd, std::vector<std::string> argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the pipe's write end becomes standard output, and the read end, which only the
  // parent uses, is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The child inherits the working folder at the spawn, so the whole process moves there and back.
  // Nothing else in the process may depend on relative paths in between.
  const std::string old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  // These pointers lead into the strings of argv, which must stay unchanged until the spawn
  // returns. The null pointer marks the end of the list.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  std::filesystem::current_path(old_cwd);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // read() reports the end only when no write end is open, so the parent closed its own first.
  // Reading everything before waitpid() matters too: a child whose output overfills the pipe would
  // otherwise block while the parent waits for it.
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  // The pid is valid only after a successful spawn. The exit status is not passed on, so a ripgrep
  // run without a match simply yields empty text.
  if (spawned == 0) ::waitpid(pid, &status, 0);
  return text;
}

// A line feed at the very end adds no empty entry, and empty text gives an empty set.
std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

// Names in other scripts and forms, each query judged two ways: the files it
// must find, and ripgrep's `-i` over the same names, which it must never
// miss. ripgrep folds simply and compares bytes, so it finds a subset: it
// keeps "ß" from "SS" and a composed name from a decomposed one.
TEST(NameSearch, FindsWhatRipgrepIgnoringCaseFindsAndCanonicallyEqualNames) {
  TempTree t;
  const std::string kNfc = "caf\xC3\xA9.txt", kNfd = "cafe\xCC\x81-mac.txt",
                    kSigma = "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3.txt",
                    kDottedI = "\xC4\xB0stanbul.txt", kDotlessI = "\xC4\xB1stanbul.txt",
                    kSharp =
                        "Stra\xC3\x9F"
                        "e.txt",
                    kCjk =
                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE"
                        "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88.md",
                    kEmoji = "\xF0\x9F\x98\x80.txt",
                    kZwj = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB notes.txt",
                    kLatin1 = "lookalike-\xE9.txt";
  for (const std::string& name :
       {kNfc, kNfd, kSigma, kDottedI, kDotlessI, std::string("istanbul.txt"),
        std::string("ISTANBUL.txt"), kSharp, std::string("STRASSE.md"), kCjk, kEmoji, kZwj, kLatin1,
        std::string("x;touch P.txt"), std::string("$(touch P).txt")})
    t.write(name);
  const std::string names = output_of(t.root(), {"rg", "--files"});
  ASSERT_FALSE(names.empty()) << "rg (installed by scripts/setup) did not run";
  // The listing goes into a second tree, so the file holding it is not one of the names searched.
  // Ripgrep's search of file contents can then judge names, one per line.
  TempTree judge;
  judge.write("names", names);

  const struct {
    const char* what;
    std::string query;
    std::set<std::string> found;
  } kCases[] = {
      {"composed query", "caf\xC3\xA9", {kNfc, kNfd}},
      {"decomposed query", "cafe\xCC\x81", {kNfc, kNfd}},
      {"capitals, composed", "CAF\xC3\x89", {kNfc, kNfd}},
      {"a name by its own capitals, final sigma before the dot",
       "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
       {kSigma}},
      {"small letters with the final sigma",
       "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82",
       {kSigma}},
      {"dotted capital I", "\xC4\xB0stanbul", {kDottedI}},
      {"plain i", "istanbul", {"istanbul.txt", "ISTANBUL.txt"}},
      {"dotless i", "\xC4\xB1stanbul", {kDotlessI}},
      {"SS finds sharp s", "STRASSE", {kSharp, "STRASSE.md"}},
      {"sharp s finds SS",
       "stra\xC3\x9F"
       "e",
       {kSharp, "STRASSE.md"}},
      {"a word inside a CJK run", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", {kCjk}},
      {"one emoji", "\xF0\x9F\x98\x80", {kEmoji}},
      {"part of a ZWJ sequence", "\xF0\x9F\x92\xBB", {kZwj}},
      {"shell-like text is text", "x;touch p", {"x;touch P.txt"}},
      {"a command substitution is text", "$(TOUCH", {"$(touch P).txt"}},
      {"the name beside a Latin-1 one", "lookalike", {"lookalike-\xEF\xBF\xBD.txt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto ours_list = found(t.root(), c.query);
    const std::set<std::string> ours(ours_list.begin(), ours_list.end());
    EXPECT_EQ(ours, c.found);
    // -F makes ripgrep take a query such as "$(TOUCH" literally instead of as a pattern, and --
    // ends its options.
    std::set<std::string> rg_found;
    for (const auto& line : lines_of(output_of(
             judge.root(), {"rg", "-i", "-F", "--no-line-number", "--", c.query, "names"})))
      rg_found.insert(runtime::lossy_utf8(line));  // ours are text, as the walk shows them
    // Checked in one direction only, since ripgrep may find less; names found beyond its result
    // are already pinned by the comparison with c.found.
    for (const auto& f : rg_found) EXPECT_TRUE(ours.count(f)) << "ripgrep finds " << f;
  }
  // A file P would mean that a name like "$(touch P).txt" had been run as a command in this tree.
  EXPECT_FALSE(std::filesystem::exists(t.path("P")));
}

// Unlike the caseless form, this mapping looks at position: the sigma that ends a word becomes ς,
// where caseless() gives σ.
TEST(LowerCase, FullMappingWithFinalSigma) {
  EXPECT_EQ(lower_case("ReadMe.MD"), "readme.md");
  EXPECT_EQ(lower_case("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ -> σας
  EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");  // İ becomes two characters
  EXPECT_EQ(lower_case("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(NameSearch, MatchesTheWholeRelativePathAndKeepsItsLetters) {
  TempTree t;
  t.write("proj/Src/Components/Button.TSX");
  t.write("proj/Src/util.ts");
  t.write("proj/docs/button-guide.md");
  const std::string root = t.path("proj");
  EXPECT_EQ(found(root, "BUTTON"), (std::vector<std::string>{"Src/Components/Button.TSX", "docs/button-guide.md"}));
  EXPECT_EQ(found(root, "src/comp"), (std::vector<std::string>{"Src/Components/Button.TSX"}));
  // A backslash is an ordinary character in a query and does not stand for the path separator.
  EXPECT_TRUE(found(root, "src\\comp").empty());
  // A folder's name finds the files below it, never the folder.
  EXPECT_EQ(found(root, "components"), (std::vector<std::string>{"Src/Components/Button.TSX"}));
  EXPECT_TRUE(found(root, "proj").empty());  // the root's own name is no part of any path
  // A slash at the end of the root leaves no trace in the relative paths.
  EXPECT_EQ(found(root + "/", "util"), (std::vector<std::string>{"Src/util.ts"}));
  EXPECT_TRUE(found(t.path("proj/Src/util.ts"), "util").empty());
  EXPECT_TRUE(found(t.path("missing"), "util").empty());
}

TEST(NameSearch, LimitAndIgnoreRules) {
  TempTree t;
  t.mkdir(".git");
  t.write(".gitignore", "gen/\n");
  t.write("gen/a.txt");
  t.write(".hidden/a.txt");
  for (int i = 0; i < 10; ++i) t.write("f" + std::to_string(i) + ".txt");
  EXPECT_EQ(found(t.root(), ".txt").size(), 10u);
  EXPECT_EQ(found(t.root(), ".txt", 3).size(), 3u);
  // A limit of 0 means no hits, not an unlimited search.
  EXPECT_TRUE(found(t.root(), ".txt", 0).empty());
}

}  // namespace
}  // namespace quorvane::search
