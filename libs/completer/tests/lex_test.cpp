/*
 * Pins down how lex::tokenize cuts a command line into words, flags, operators, redirects and
 * variables. A table gives the exact tokens for chosen lines, with offsets in bytes, while
 * expect_invariants() checks on random lines what has to hold whatever the input is. Together the
 * tokens must account for the entire line: nothing is lost, repeated or rewritten, and quotes and
 * backslashes stay in the token text. A long unclosed word at the end checks the offsets on a
 * large input.
 */
#include "completer/lex.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quorvane::completer {
namespace {

using K = TokenKind;

// Plain numbers in place of ByteOffset keep the table rows short; the test converts them. The end
// is exclusive, so "git" at the start of a line is 0 to 3. The flag for an open quote defaults to
// false, and rows name it just where it is true.
struct Tok {
  std::string text;
  std::uint32_t start, end;
  K kind;
  bool unterminated = false;
};

struct LexCase {
  const char* what;
  std::string line;
  std::vector<Tok> expected;
};

class LexTable : public testing::TestWithParam<LexCase> {};

TEST_P(LexTable, Tokens) {
  const auto& c = GetParam();
  const auto tokens = lex::tokenize(c.line);
  // Has to be fatal: with more tokens than expected, the loop would read past the end of the
  // expected list.
  ASSERT_EQ(tokens.size(), c.expected.size()) << c.what;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& e = c.expected[i];
    EXPECT_EQ(tokens[i],
              (Token{e.text, ByteOffset(e.start), ByteOffset(e.end), e.unterminated, e.kind}))
        << c.what << ", token " << i;
  }
}

// Several rows differ by where a character stands. In "cmd 2>err.txt" the 2 starts a token and
// joins the redirect, but in "a2>b" the word has already begun and keeps it. Likewise $ opens a
// variable at a token start and is a plain byte inside a word. The longest operator wins, so ">>>"
// is ">>" and then ">". An unclosed "${" takes the rest of the line, blanks included, without
// being marked as unterminated.
INSTANTIATE_TEST_SUITE_P(
    Lines, LexTable,
    testing::Values(
        LexCase{"empty", "", {}}, LexCase{"blanks and tabs only", "  \t ", {}},
        LexCase{"double-quoted message",
                "git commit -m \"fix it\"",
                {{"git", 0, 3, K::kWord},
                 {"commit", 4, 10, K::kWord},
                 {"-m", 11, 13, K::kFlag},
                 {"\"fix it\"", 14, 22, K::kWord}}},
        LexCase{"open single quote",
                "echo 'abc",
                {{"echo", 0, 4, K::kWord}, {"'abc", 5, 9, K::kWord, true}}},
        LexCase{"closed single quote",
                "echo 'abc'",
                {{"echo", 0, 4, K::kWord}, {"'abc'", 5, 10, K::kWord}}},
        LexCase{"quoted blank inside a word", "a' 'b", {{"a' 'b", 0, 5, K::kWord}}},
        LexCase{"escaped quote inside double quotes",
                "x \"a\\\"b\" y",
                {{"x", 0, 1, K::kWord}, {"\"a\\\"b\"", 2, 8, K::kWord}, {"y", 9, 10, K::kWord}}},
        LexCase{"backslash blank",
                "cd my\\ dir",
                {{"cd", 0, 2, K::kWord}, {"my\\ dir", 3, 10, K::kWord}}},
        LexCase{"backslash at the end", "a\\", {{"a\\", 0, 2, K::kWord}}},
        LexCase{
            "dollar-quoted word with an escaped quote",
            "echo $'a\\'b c' x",
            {{"echo", 0, 4, K::kWord}, {"$'a\\'b c'", 5, 14, K::kWord}, {"x", 15, 16, K::kWord}}},
        LexCase{
            "dollar quote inside a word",
            "cat ./$'x\\ny' z",
            {{"cat", 0, 3, K::kWord}, {"./$'x\\ny'", 4, 13, K::kWord}, {"z", 14, 15, K::kWord}}},
        LexCase{"open dollar quote",
                "cat $'my f",
                {{"cat", 0, 3, K::kWord}, {"$'my f", 4, 10, K::kWord, true}}},
        LexCase{"lone dash is a word", "ls -", {{"ls", 0, 2, K::kWord}, {"-", 3, 4, K::kWord}}},
        LexCase{"double dash is a word", "--", {{"--", 0, 2, K::kWord}}},
        LexCase{"flags",
                "ls --all -la",
                {{"ls", 0, 2, K::kWord}, {"--all", 3, 8, K::kFlag}, {"-la", 9, 12, K::kFlag}}},
        LexCase{
            "2> at a token start",
            "cmd 2>err.txt",
            {{"cmd", 0, 3, K::kWord}, {"2>", 4, 6, K::kRedirect}, {"err.txt", 6, 13, K::kWord}}},
        LexCase{"2 then >",
                "cmd 2 >x",
                {{"cmd", 0, 3, K::kWord},
                 {"2", 4, 5, K::kWord},
                 {">", 6, 7, K::kRedirect},
                 {"x", 7, 8, K::kWord}}},
        LexCase{"2> inside a word",
                "a2>b",
                {{"a2", 0, 2, K::kWord}, {">", 2, 3, K::kRedirect}, {"b", 3, 4, K::kWord}}},
        LexCase{"three greater-than signs",
                ">>>",
                {{">>", 0, 2, K::kRedirect}, {">", 2, 3, K::kRedirect}}},
        LexCase{"&> and a name", "&>log", {{"&>", 0, 2, K::kRedirect}, {"log", 2, 5, K::kWord}}},
        LexCase{"lone &",
                "a & b",
                {{"a", 0, 1, K::kWord}, {"&", 2, 3, K::kOperator}, {"b", 4, 5, K::kWord}}},
        LexCase{"|| then |", "|| |", {{"||", 0, 2, K::kOperator}, {"|", 3, 4, K::kOperator}}},
        LexCase{"no blanks around &&",
                "a&&b",
                {{"a", 0, 1, K::kWord}, {"&&", 1, 3, K::kOperator}, {"b", 3, 4, K::kWord}}},
        LexCase{"unclosed ${",
                "echo ${HOME x",
                {{"echo", 0, 4, K::kWord}, {"${HOME x", 5, 13, K::kEnvVar}}},
        LexCase{"braced name then b", "${A}b", {{"${A}", 0, 4, K::kEnvVar}, {"b", 4, 5, K::kWord}}},
        LexCase{"lone $ at the end", "echo $", {{"echo", 0, 4, K::kWord}, {"$", 5, 6, K::kEnvVar}}},
        LexCase{"variable then slash",
                "$HOME/bin",
                {{"$HOME", 0, 5, K::kEnvVar}, {"/bin", 5, 9, K::kWord}}},
        LexCase{"$ inside a word", "a$b", {{"a$b", 0, 3, K::kWord}}},
        LexCase{"assignment word",
                "FOO=bar ls",
                {{"FOO=bar", 0, 7, K::kWord}, {"ls", 8, 10, K::kWord}}},
        LexCase{"line feed is a word byte", "a\nb", {{"a\nb", 0, 3, K::kWord}}},
        LexCase{"offsets count bytes",
                "\xc3\xa9 x",
                {{"\xc3\xa9", 0, 2, K::kWord}, {"x", 3, 4, K::kWord}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// What every token list must satisfy, whatever the line.
void expect_invariants(const std::string& line) {
  const auto tokens = lex::tokenize(line);
  // End of the previous token: the bytes before this point are accounted for.
  std::size_t at = 0;
  for (const auto& t : tokens) {
    // An empty token would cover no input, so start must lie strictly before end.
    ASSERT_LT(t.start, t.end);
    ASSERT_GE(t.start.index(), at);
    // Bytes skipped between two tokens may be blanks or tabs and nothing else, so the tokenizer
    // cannot drop input silently. A line feed in a gap would fail here, as it belongs to a word.
    for (std::size_t i = at; i < t.start.index(); ++i)
      ASSERT_TRUE(line[i] == ' ' || line[i] == '\t');
    // The text must be the exact slice of the line, which ties the offsets to the content and
    // rules out unquoting at this stage.
    ASSERT_EQ(t.text, line.substr(t.start.index(), t.end.index() - t.start.index()));
    at = t.end.index();
  }
  // Covers what follows the last token, or the whole line when there are no tokens. A failed
  // ASSERT leaves this helper but not its caller, which goes on with the next random line.
  for (std::size_t i = at; i < line.size(); ++i) ASSERT_TRUE(line[i] == ' ' || line[i] == '\t');
}

TEST(Lex, RandomLinesKeepTheInvariants) {
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Mostly characters that the tokenizer treats specially, so that even lines of 0 to 23 bytes
  // often hold odd mixes of quotes, operators and escapes.
  const std::string alphabet = " \t&|;<>$2{}\"'\\-a/~";
  for (int n = 0; n < 2000; ++n) {
    std::string line(rng() % 24, ' ');
    for (char& c : line) c = alphabet[rng() % alphabet.size()];
    expect_invariants(line);
  }
}

TEST(Lex, LongPastedLineIsOneWord) {
  const std::string line(64 * 1024, 'x');
  // The opening quote is never closed, so the token runs to the end of the line and is marked as
  // unterminated.
  const auto tokens = lex::tokenize("\"" + line);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].unterminated);
  // 65536 letters plus one byte for the quote put the end at 65537, which would not fit a 16-bit
  // offset.
  EXPECT_EQ(tokens[0].end, ByteOffset(64 * 1024 + 1));
}

}  // namespace
}  // namespace quorvane::completer
