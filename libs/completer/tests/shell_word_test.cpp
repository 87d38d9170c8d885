#include "completer/shell_word.hpp"

#include <gtest/gtest.h>

namespace quorvane::completer {
namespace {

using S = ShellKind;

struct ReadCase {
  const char* raw;
  S shell;
  std::string text;
  bool home = false;
};

class ShellWordRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ShellWordRead, ReadsTheWordAsTheShellDoes) {
  const auto& c = GetParam();
  const auto word = shell_word::read(c.raw, c.shell);
  EXPECT_EQ(word.text, c.text) << c.raw;
  EXPECT_EQ(word.home, c.home) << c.raw;
  EXPECT_EQ(word.marks.size(), word.text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Words, ShellWordRead,
    testing::Values(
        ReadCase{"./my\\ f", S::kBash, "./my f"}, ReadCase{"\"./my f", S::kBash, "./my f"},
        ReadCase{"'a b'c", S::kZsh, "a bc"}, ReadCase{"~/Doc\\ f", S::kBash, "~/Doc f", true},
        ReadCase{"~", S::kBash, "~", true}, ReadCase{"'~'/x", S::kBash, "~/x"},
        ReadCase{"~nobody/x", S::kBash, "~nobody/x"},
        ReadCase{"back\\\\slash.txt", S::kBash, "back\\slash.txt"},
        ReadCase{"\"a\\\"b\\$c\\d\"", S::kBash, "a\"b$c\\d"}, ReadCase{"'a\\b'", S::kBash, "a\\b"},
        ReadCase{"$'a\\nb\\x41\\'\\q'", S::kBash, "a\nbA'\\q"},
        ReadCase{"a$'\\t'b", S::kZsh, "a\tb"}, ReadCase{"x\\", S::kBash, "x"},
        ReadCase{"'open", S::kBash, "open"}, ReadCase{"$HOME/x", S::kBash, "$HOME/x"},
        // Other shells read as bash.
        ReadCase{"my\\ f", S::kPowerShell, "my f"}, ReadCase{"my\\ f", S::kUnknown, "my f"},
        // Fish: escapes outside quotes, only \\ and \' inside single quotes.
        ReadCase{"'it\\'s'", S::kFish, "it's"}, ReadCase{"a\\nb\\x41", S::kFish, "a\nbA"},
        ReadCase{"a\\zb\\ c", S::kFish, "azb c"}, ReadCase{"\"a\\zb\\$\"", S::kFish, "a\\zb$"},
        ReadCase{"'a\\b\\\\'", S::kFish, "a\\b\\"}, ReadCase{"$'x'", S::kFish, "$x"}));

struct QuoteCase {
  const char* typed;  // the raw word the user typed
  std::size_t keep;   // bytes of the read word kept as typed
  const char* rest;   // the plain text that follows
  S shell;
  const char* expected;
  bool path = false;
};

class ShellWordQuote : public testing::TestWithParam<QuoteCase> {};

TEST_P(ShellWordQuote, TypesTheRestSoTheShellReadsItBack) {
  const auto& c = GetParam();
  const auto word = shell_word::read(c.typed, c.shell);
  const auto typed = shell_word::continuation(c.typed, word, c.keep, c.shell);
  const auto value = typed(c.rest, c.path);
  EXPECT_EQ(value, c.expected) << c.typed << " + " << c.rest;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShellWordQuote,
    testing::Values(
        // Unquoted: a backslash before each special character.
        QuoteCase{"x", 0, "x;touch PWNED", S::kBash, "x\\;touch\\ PWNED"},
        QuoteCase{"", 0, "my notes.txt", S::kZsh, "my\\ notes.txt"},
        QuoteCase{"", 0, "back\\slash.txt", S::kBash, "back\\\\slash.txt"},
        QuoteCase{"", 0, "fix/$(touch${IFS}P)", S::kBash, "fix/\\$\\(touch\\$\\{IFS\\}P\\)"},
        QuoteCase{"", 0, "~x", S::kBash, "\\~x"},
        QuoteCase{"", 0, "it's \"q\" *?[a]!#=", S::kBash,
                  "it\\'s\\ \\\"q\\\"\\ \\*\\?\\[a\\]\\!\\#\\="},
        QuoteCase{"", 0, "plain-name_1.2+x:y@z,%", S::kBash, "plain-name_1.2+x:y@z,%"},
        QuoteCase{"", 0, "x;y z", S::kPowerShell, "x\\;y\\ z"},
        QuoteCase{"", 0, "x;y z", S::kUnknown, "x\\;y\\ z"},
        // Control characters cannot be typed: $'...' for them alone.
        QuoteCase{"", 0, "a\nb", S::kBash, "a$'\\n'b"},
        QuoteCase{"", 0, "a\x01\x7f\xc2\x85z", S::kZsh, "a$'\\x01\\x7F\\xC2\\x85'z"},
        // A quote the user opened is continued and closed.
        QuoteCase{"\"./my f", 2, "my file.txt", S::kBash, "\"./my file.txt\""},
        QuoteCase{"./\"my f", 2, "my file.txt", S::kBash, "./\"my file.txt\""},
        QuoteCase{"'it", 0, "it's", S::kBash, "'it'\\''s'"},
        QuoteCase{"\"a", 0, "a!b$c`d\"e\\f", S::kBash, "\"a\"\\!\"b\\$c\\`d\\\"e\\\\f\""},
        QuoteCase{"\"a", 0, "a\tb", S::kBash, "\"a\"$'\\t'\"b\""},
        QuoteCase{"'a", 0, "a\nb", S::kZsh, "'a'$'\\n''b'"},
        QuoteCase{"./$'a", 2, "a\nb'", S::kBash, "./$'a\\nb\\''"},
        // What was typed up to the last "/" stays, a leading "~" too.
        QuoteCase{"~/Doc\\ f", 2, "Doc files/", S::kBash, "~/Doc\\ files/"},
        QuoteCase{"\"./my dir/\"f", 9, "file", S::kBash, "\"./my dir/file\""},
        // A file named like an option is typed as a path.
        QuoteCase{"", 0, "-rf", S::kBash, "./-rf", true},
        QuoteCase{"\"-", 0, "-rf", S::kBash, "\"./-rf\"", true},
        QuoteCase{"", 0, "-rf", S::kBash, "-rf"},
        // Fish: its own specials, escapes for controls, \\ and \' inside
        // single quotes.
        QuoteCase{"x", 0, "x;touch PWNED", S::kFish, "x\\;touch\\ PWNED"},
        QuoteCase{"", 0, "a\nb\x01", S::kFish, "a\\nb\\x01"},
        QuoteCase{"", 0, "back\\slash %~", S::kFish, "back\\\\slash\\ \\%\\~"},
        QuoteCase{"", 0, "a!b=c", S::kFish, "a!b=c"},
        QuoteCase{"'a", 0, "a\\b'c", S::kFish, "'a\\\\b'\\''c'"},
        QuoteCase{"\"a", 0, "a$b\"c\nd", S::kFish, "\"a\\$b\\\"c\"\\n\"d\""}));

// Whatever the user typed before it, the reader reads the typed value back
// as the name: the two must agree for every shell and quote.
TEST(ShellWordRoundTrip, EveryNameReadsBackInEveryQuote) {
  const std::string names[] = {"x;touch PWNED",
                               "my notes.txt",
                               "back\\slash.txt",
                               "fix/$(touch${IFS}P)",
                               "new\nline",
                               "tab\there",
                               "~home",
                               "it's",
                               "say \"hi\"",
                               "*",
                               "-rf",
                               "a!b",
                               "`id`",
                               "\xc2\x9b"
                               "csi",
                               "\xc3\xa9t\xc3\xa9",
                               "%self",
                               "{a,b}",
                               "$'x'",
                               "trailing\\"};
  for (const auto shell : {S::kBash, S::kZsh, S::kFish, S::kUnknown}) {
    for (const char* typed : {"", "'", "\"", "$'"}) {
      for (const auto& name : names) {
        const auto word = shell_word::read(typed, shell);
        const auto value = shell_word::continuation(typed, word, 0, shell)(name);
        EXPECT_EQ(shell_word::read(value, shell).text, name)
            << "shell " << static_cast<int>(shell) << ", typed " << typed << ": " << value;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::completer
