// The per-file searcher on real files (encodings, binary stop, line ends,
// case folding) and the whole search over a tree (limits, order across
// threads, files that must not be opened).

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/text_search.hpp"
#include "temp_tree.hpp"

namespace quorvane::search {
namespace {

using testing::TempTree;

using Hits = std::vector<std::pair<std::uint64_t, std::string>>;

// Checks literal search at three levels: LiteralMatcher alone, search_file() on one file and
// search_text() over a tree. hits_in() writes a single file, searches it and reduces the hits to
// line number and text, while run() sets up a case-sensitive tree search with a chosen limit and
// thread count. The tables fix where the search of a file ends and how letters fold, and the tree
// tests require the same hits whatever the number of threads.
Hits hits_in(const std::string& content, const std::string& query, bool case_sensitive,
             std::size_t limit = 1000) {
  TempTree t;
  t.write("f", content);
  auto matcher = LiteralMatcher::create(query, case_sensitive);
  EXPECT_TRUE(matcher.has_value());
  std::vector<LineHit> out;
  search_file(t.path("f"), **matcher, limit, out);
  Hits h;
  for (auto& x : out) h.emplace_back(x.line_number, x.text);
  return h;
}

// Puts the byte-order mark first, then splits each 16-bit unit in two: é (0x00E9) becomes E9 00 in
// little-endian and 00 E9 in big-endian order. The braces build a string of exactly two
// characters, so a zero byte is kept.
std::string utf16(const std::u16string& s, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// The expected pairs hold line numbers counted from 1 and the line's text as UTF-8 without its
// line feed.
struct Case {
  const char* name;
  std::string content;
  std::string query;
  bool case_sensitive;
  Hits expected;
};

TEST(SearchFile, LinesEncodingsAndCase) {
  // The rows about read steps rely on this being longer than one step of the searcher; a shorter
  // prefix would put everything into a single step.
  const std::string big_prefix(100 * 1024, 'x');
  // Contents with a NUL are built with an explicit length, because a string made from a bare
  // literal ends at the first NUL: "foo\0 bar\nfoo\n" counts 13 bytes.
  const Case cases[] = {
      {"three hits on a line give one", "a foo foo foo\nbar\nfoo\n", "foo", true, {{1, "a foo foo foo"}, {3, "foo"}}},
      {"CR LF keeps the CR", "one\r\ntwo\r\n", "two", true, {{2, "two\r"}}},
      {"last line without a line feed", "x\nlast foo", "foo", true, {{2, "last foo"}}},
      {"case-sensitive misses other case", "Foo\nfoo\n", "foo", true, {{2, "foo"}}},
      {"caseless finds every mix", "FoO\nbar\n", "fOo", false, {{1, "FoO"}}},
      {"a dot matches only a dot", "a.c\nabc\nA.C\n", "a.c", false, {{1, "a.c"}, {3, "A.C"}}},
      {"an open parenthesis is literal", "f(x\nfx\n", "f(", true, {{1, "f(x"}}},
      {"Kelvin sign folds to k", "\xE2\x84\xAA" "elvin\n", "kelvin", false, {{1, "\xE2\x84\xAA" "elvin"}}},
      {"non-ASCII letters fold", "\xC3\x89t\xC3\xA9\n", "\xC3\xA9T\xC3\x89", false, {{1, "\xC3\x89t\xC3\xA9"}}},
      {"simple folding: sharp s is not ss", "strasse\n", "stra\xC3\x9F" "e", false, {}},
      {"NUL in the first line: nothing", std::string("foo\0 bar\nfoo\n", 13), "foo", true, {}},
      {"NUL in a later step keeps earlier hits",
       "foo\n" + big_prefix + "\n" + std::string("foo\0", 4) + "\n", "foo", true, {{1, "foo"}}},
      {"UTF-8 mark dropped", "\xEF\xBB\xBF" "foo\n", "foo", true, {{1, "foo"}}},
      {"UTF-16LE by its mark", utf16(u"one\ntw\u00e9\n", false), "tw\xC3\xA9", true, {{2, "tw\xC3\xA9"}}},
      {"UTF-16BE by its mark", utf16(u"h\u00e9llo\n", true), "H\xC3\x89", false, {{1, "h\xC3\xA9llo"}}},
      {"a matching line that is not UTF-8 ends the file",
       "foo 1\nfoo \xFF\nfoo 3\n", "foo", true, {{1, "foo 1"}}},
      {"a non-matching line that is not UTF-8 is passed", "\xFF\nfoo\n", "foo", true, {{2, "foo"}}},
      {"line numbers carry across read steps", big_prefix + "\n" + big_prefix + "\nfoo\n", "foo", true, {{3, "foo"}}},
      {"a line longer than a step", "a\n" + big_prefix + "foo" + big_prefix + "\n", "foo", true,
       {{2, big_prefix + "foo" + big_prefix}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hits_in(c.content, c.query, c.case_sensitive), c.expected);
  }
}

TEST(SearchFile, StopsAtTheLimit) {
  EXPECT_EQ(hits_in("foo\nfoo\nfoo\n", "foo", true, 2), (Hits{{1, "foo"}, {2, "foo"}}));
}

TEST(LiteralMatcher, EscapesEveryPatternCharacterAndALineFeedMatchesNothing) {
  EXPECT_EQ(escape_literal("a.b(c)[d]{e}|f*g+h?i^j$k\\l#m&n-o~p"),
            "a\\.b\\(c\\)\\[d\\]\\{e\\}\\|f\\*g\\+h\\?i\\^j\\$k\\\\l\\#m\\&n\\-o\\~p");
  // A thousand open parentheses would be unbalanced groups in a pattern, so create() accepts them
  // only if they are taken literally.
  for (bool cs : {true, false}) {
    EXPECT_TRUE(LiteralMatcher::create(std::string(1000, '('), cs).has_value());
    // Lines are searched a step at a time: the halves of the query on two
    // lines of one step must not make a match.
    const auto m = LiteralMatcher::create("a\nb", cs);
    ASSERT_TRUE(m.has_value());
    // The query is accepted, yet it finds nothing even in a text identical to it.
    EXPECT_EQ((*m)->find("a\nb"), std::string_view::npos);
    EXPECT_TRUE(hits_in("a\nb\n", "a\nb", cs).empty());
  }
}

std::vector<TextHit> run(const std::string& root, const std::string& query, std::uint64_t limit,
                         unsigned threads) {
  TextSearch s;
  s.root = root;
  // The result of create() is unwrapped without a check, so the query passed in must be one that
  // it accepts.
  s.matcher = *LiteralMatcher::create(query, true);
  s.limit = limit;
  s.threads = threads;
  s.walk.locate_global_excludes = false;
  return search_text(s);
}

// Case-sensitive queries are found by their rarest byte first; text full of
// that byte must still give the first place, in time linear in the text.
TEST(LiteralMatcher, FindsTheFirstPlaceWhereverTheRareByteStands) {
  const std::string zs(100000, 'z');
  // In the first row the near miss fills bytes 4 to 17 and a space follows, so the full needle
  // starts at 19. In the second, the q at 0 has no z before it and the first "zq" starts at 2 +
  // 100000. The "az" row has a text shorter than its needle.
  const struct {
    std::string needle;
    std::string hay;
    std::size_t expected;
  } cases[] = {
      {"quorvane_needle", "int quorvane_needl quorvane_needle x", 19},
      {"zq", "qz" + zs + "zq", 2 + zs.size()},
      {"zzq", zs + "zzq", zs.size()},
      {"zzq", zs, std::string::npos},
      {"az", "a", std::string::npos},
      {"ab", "xab", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    const auto m = LiteralMatcher::create(c.needle, true);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ((*m)->find(c.hay), c.expected);
  }
}

TEST(SearchText, TheFirstLimitHitsInWalkOrderWhateverTheThreads) {
  TempTree t;
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 40; ++f) {
      std::string body;
      for (int l = 0; l < (f % 5); ++l) body += "line needle " + std::to_string(l) + "\nother\n";
      t.write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", body);
    }
  // The run on one thread with a limit far above the number of hits sets the order that the other
  // runs must repeat.
  const auto all = run(t.root(), "needle", 1u << 30, 1);
  // A file holds f % 5 needle lines, so each count from 0 to 4 occurs in 8 * 40 / 5 = 64 files: 64
  // * 10 = 640 hits.
  ASSERT_EQ(all.size(), 8u * 40 / 5 * (0 + 1 + 2 + 3 + 4));
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // The limits cover none, a few, a part of the 640 and more than all. The last would turn into
    // 0 if it were cut to 32 bits.
    for (std::uint64_t limit : {0ull, 1ull, 7ull, 200ull, 1ull << 40}) {
      const auto got = run(t.root(), "needle", limit, threads);
      const std::size_t want = std::min<std::uint64_t>(limit, all.size());
      // ASSERT ends the test on a wrong size, before the loop could index past the end of got.
      ASSERT_EQ(got.size(), want);
      for (std::size_t i = 0; i < want; ++i) {
        EXPECT_EQ(got[i].path, all[i].path);
        EXPECT_EQ(got[i].line_number, all[i].line_number);
      }
    }
  }
  // rfind() with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(all[0].path.rfind(t.root() + "/d", 0), 0u);
}

TEST(SearchText, FifosAndLinksToFoldersAreNotOpenedAndASingleFileRootIsSearched) {
  TempTree t;
  t.write("a.txt", "needle\n");
  // Opening a pipe for reading waits for a writer, and none ever comes, so a search that opened it
  // would hang.
  ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
  t.write("dir/b.txt", "needle\n");
  std::filesystem::create_directory_symlink(t.path("dir"), t.path("dirlink"));
  // A link to a file is searched and reported under the link's own path, so the content of a.txt
  // is found twice; a link to a folder is not entered.
  std::filesystem::create_symlink(t.path("a.txt"), t.path("filelink"));
  for (unsigned threads : {1u, 4u}) {
    // A multiset ignores the order but still shows a path that was reported twice.
    std::multiset<std::string> paths;
    for (const auto& h : run(t.root(), "needle", 100, threads)) paths.insert(h.path);
    EXPECT_EQ(paths, (std::multiset<std::string>{t.path("a.txt"), t.path("dir/b.txt"), t.path("filelink")}));
  }
  const auto single = run(t.path("a.txt"), "needle", 100, 1);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].path, t.path("a.txt"));
  // A root that does not exist gives an empty result.
  EXPECT_TRUE(run(t.path("missing"), "needle", 100, 4).empty());
}

}  // namespace
}  // namespace quorvane::search
