// Ignore rules as one-line rows: the rule file's text, a path below its
// folder, whether that path is a folder, and the three-way answer.

#include <gtest/gtest.h>

#include "search/ignore.hpp"

namespace quorvane::search {
namespace {

constexpr auto N = IgnoreMatch::kNone;
constexpr auto I = IgnoreMatch::kIgnore;
constexpr auto W = IgnoreMatch::kWhitelist;

struct Row {
  const char* rules;
  const char* path;
  bool is_dir;
  IgnoreMatch expected;
};

const Row kRows[] = {
    // A name without a slash matches at any level, files and folders alike.
    {"foo", "foo", false, I},
    {"foo", "a/b/foo", false, I},
    {"foo", "a/foo", true, I},
    {"foo", "foobar", false, N},
    {"Foo", "foo", false, N},  // case counts
    // A trailing "/" matches folders only and does not anchor.
    {"foo/", "foo", false, N},
    {"foo/", "foo", true, I},
    {"frotz/", "a/frotz", true, I},
    // A leading or inner "/" anchors to the rule file's folder.
    {"/foo", "foo", false, I},
    {"/foo", "a/foo", false, N},
    {"doc/frotz", "doc/frotz", false, I},
    {"doc/frotz", "a/doc/frotz", false, N},
    {"doc/frotz/", "doc/frotz", true, I},
    {"doc/frotz/", "doc/frotz", false, N},
    // "*" and "?" stay within one name.
    {"*.o", "x.o", false, I},
    {"*.o", "a/b/x.o", false, I},
    {"*.o", "x.oo", false, N},
    {"foo/*", "foo/test.json", false, I},
    {"foo/*", "foo/bar", true, I},
    {"foo/*", "foo/bar/hello.c", false, N},
    {"?.txt", "a.txt", false, I},
    {"?.txt", "ab.txt", false, N},
    {"a?b", "a/b", false, N},
    // "**" across folders.
    {"**/foo", "foo", false, I},
    {"**/foo", "a/b/foo", true, I},
    {"**/foo/bar", "foo/bar", false, I},
    {"**/foo/bar", "x/y/foo/bar", false, I},
    {"abc/**", "abc/x/y", false, I},
    {"abc/**", "abc", true, N},
    {"a/**/b", "a/b", false, I},
    {"a/**/b", "a/x/y/b", false, I},
    {"a/**b", "a/xb", false, I},  // not between slashes: an ordinary "*"
    {"a/**b", "a/x/b", false, N},
    // Classes.
    {"[abc].txt", "b.txt", false, I},
    {"[!abc].txt", "a.txt", false, N},
    {"[^abc].txt", "d.txt", false, I},
    {"[a-c]x", "bx", false, I},
    {"[a-c]x", "dx", false, N},
    {"[[:digit:]]*", "5.log", false, I},
    {"[[:bogus:]]", "b", false, N},
    {"[abc", "a", false, N},  // unclosed: matches nothing
    // "!" re-includes; the last matching line wins.
    {"!foo", "foo", false, W},
    {"*.log\n!keep.log", "keep.log", false, W},
    {"*.log\n!keep.log", "x.log", false, I},
    {"!keep.log\n*.log", "keep.log", false, I},
    // Escapes, comments, blanks.
    {"\\!important!.txt", "!important!.txt", false, I},
    {"\\#foo", "#foo", false, I},
    {"#foo", "#foo", false, N},
    {"a\\*b", "a*b", false, I},
    {"a\\*b", "axb", false, N},
    {"", "foo", false, N},
    {"   ", "   ", false, N},
    // Trailing blanks go unless escaped; CR line ends and a byte-order mark are allowed.
    {"foo  ", "foo", false, I},
    {"foo\\ ", "foo ", false, I},
    {"foo\\ ", "foo", false, N},
    {"foo\r\nbar\r\n", "bar", false, I},
    {"\xEF\xBB\xBF" "foo", "foo", false, I},
    {"/", "foo", true, N},
};

TEST(IgnoreRules, RowsOfPatternPathKindAndAnswer) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(testing::Message() << "rules '" << row.rules << "' path '" << row.path
                                    << "' dir " << row.is_dir);
    EXPECT_EQ(IgnoreRules::parse(row.rules).match(row.path, row.is_dir), row.expected);
  }
}

TEST(IgnoreRules, OverlongLinesAreSkippedAndStarsStayLinear) {
  const std::string overlong(kMaxPatternBytes + 1, 'a');
  EXPECT_FALSE(parse_ignore_line(overlong).has_value());
  // Many stars against a near miss: the abort rule keeps this from
  // exploding into exponential backtracking.
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  stars += "b";
  EXPECT_EQ(IgnoreRules::parse(stars).match(std::string(200, 'a'), false), N);
}

}  // namespace
}  // namespace quorvane::search
