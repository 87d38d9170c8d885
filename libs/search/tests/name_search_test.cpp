// File-name search over real folders and the Unicode lower-casing it uses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/name_search.hpp"
#include "temp_tree.hpp"

namespace quorvane::search {
namespace {

using testing::TempTree;

std::vector<std::string> found(const std::string& root, const std::string& query, std::uint64_t limit = 100) {
  WalkOptions o;
  o.locate_global_excludes = false;
  std::vector<std::string> out;
  for (const auto& h : search_names(root, query, limit, o)) out.push_back(h.relative_path);
  std::sort(out.begin(), out.end());
  return out;
}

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
  EXPECT_TRUE(found(root, "src\\comp").empty());
  // A folder's name finds the files below it, never the folder.
  EXPECT_EQ(found(root, "components"), (std::vector<std::string>{"Src/Components/Button.TSX"}));
  EXPECT_TRUE(found(root, "proj").empty());  // the root's own name is no part of any path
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
  EXPECT_TRUE(found(t.root(), ".txt", 0).empty());
}

}  // namespace
}  // namespace quorvane::search
