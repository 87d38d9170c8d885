/*
 * Checks how a cursor position in a tokenized line maps to a class, a text and a byte range, and
 * which words count as folder commands. Each table row goes through lex::tokenize and
 * classify::classify and is compared as a whole CursorToken, so a wrong range fails just like a
 * wrong class.
 */
#include "completer/classify.hpp"

#include <gtest/gtest.h>

namespace quorvane::completer {
namespace {

using C = TokenClass;

struct ClassifyCase {
  std::string line;
  std::int64_t cursor;  // -1: the end of the line
  C expected_class;
  std::string text;
  // Byte offsets with end exclusive: "git ch" at its end gives "ch" in 4 to 6. When text is empty,
  // both equal the cursor.
  std::uint32_t start, end;
};

class ClassifyTable : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTable, ClassAndRange) {
  const auto& c = GetParam();
  // A cursor of -1 becomes the line's size, 6 for "git ch". Other values pass through unclamped,
  // so the row with 99 on "git" really tests a cursor past the end.
  const auto cursor = ByteOffset(c.cursor < 0 ? static_cast<std::uint32_t>(c.line.size())
                                              : static_cast<std::uint32_t>(c.cursor));
  // The whole line is tokenized, not just the part before the cursor, so "git status" at 4 tests a
  // cursor on the first byte of a word.
  const auto tokens = lex::tokenize(c.line);
  EXPECT_EQ(classify::classify(tokens, cursor),
            (CursorToken{c.text, ByteOffset(c.start), ByteOffset(c.end), c.expected_class}))
      << "line [" << c.line << "] cursor " << cursor;
}

// Many rows differ by one detail that changes the class. A trailing space turns "cat >" from the
// operator as a subcommand word into an empty path, and "cd -L " expects an argument where "cd -L
// sr" expects a path. After a pipe or && the next word is a command again. Tests are named by
// index, so inserting a row renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ClassifyTable,
    testing::Values(ClassifyCase{"", 0, C::kCommand, "", 0, 0},
                    ClassifyCase{"git", -1, C::kCommand, "git", 0, 3},
                    ClassifyCase{"git ", -1, C::kSubcommand, "", 4, 4},
                    ClassifyCase{"git ch", -1, C::kSubcommand, "ch", 4, 6},
                    ClassifyCase{"git checkout ma", -1, C::kArgument, "ma", 13, 15},
                    ClassifyCase{"ls -l", -1, C::kFlag, "-l", 3, 5},
                    ClassifyCase{"ls -", -1, C::kFlag, "-", 3, 4},
                    ClassifyCase{"ls -l ", -1, C::kArgument, "", 6, 6},
                    ClassifyCase{"-x", -1, C::kFlag, "-x", 0, 2},
                    ClassifyCase{"$HO", -1, C::kEnvVar, "$HO", 0, 3},
                    ClassifyCase{"-", -1, C::kCommand, "-", 0, 1},
                    ClassifyCase{"--", -1, C::kCommand, "--", 0, 2},
                    ClassifyCase{"echo $HO", -1, C::kEnvVar, "$HO", 5, 8},
                    ClassifyCase{"cd ", -1, C::kPath, "", 3, 3},
                    ClassifyCase{"cd sr", -1, C::kPath, "sr", 3, 5},
                    ClassifyCase{"CD.EXE sr", -1, C::kPath, "sr", 7, 9},
                    ClassifyCase{"C:\\bin\\pushd.exe x", -1, C::kPath, "x", 17, 18},
                    ClassifyCase{"cd -L ", -1, C::kArgument, "", 6, 6},
                    ClassifyCase{"cd -L sr", -1, C::kPath, "sr", 6, 8},
                    ClassifyCase{"cat > ", -1, C::kPath, "", 6, 6},
                    ClassifyCase{"cat >", -1, C::kSubcommand, ">", 4, 5},
                    ClassifyCase{"ls | gr", -1, C::kCommand, "gr", 5, 7},
                    ClassifyCase{"make && ", -1, C::kCommand, "", 8, 8},
                    ClassifyCase{"cat src/ma", -1, C::kPath, "src/ma", 4, 10},
                    // A backslash escapes: it makes no path.
                    ClassifyCase{"cat a\\b", -1, C::kSubcommand, "a\\b", 4, 7},
                    ClassifyCase{"cat ~x", -1, C::kPath, "~x", 4, 6},
                    ClassifyCase{"./run", -1, C::kCommand, "./run", 0, 5},
                    ClassifyCase{"git status", 4, C::kArgument, "", 4, 4},
                    ClassifyCase{"git status", 0, C::kCommand, "", 0, 0},
                    ClassifyCase{"git", 99, C::kSubcommand, "", 99, 99},
                    ClassifyCase{"git commit -m x", -1, C::kArgument, "x", 14, 15}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(IsDirCommand, NamesAndSpellings) {
  const std::pair<const char*, bool> cases[] = {
      {"cd", true},          {"CD", true},      {"pushd", true},       {"rmdir", true},
      {"cd.exe", true},      {"CD.EXE", true},  {"cd.exe.exe", true},  {"cd.EXE.exe", true},
      {"cd.exe.EXE", false}, {"cd.Exe", false}, {"/usr/bin/cd", true}, {"C:\\x\\pushd", true},
      {"", false},           {"cdx", false},    {"dir/", false},       {".exe", false}};
  for (const auto& [word, expected] : cases)
    EXPECT_EQ(classify::is_dir_command(word), expected) << word;
}

}  // namespace
}  // namespace quorvane::completer
