#pragma once
// One word of a command line as the pane's shell reads it (quotes removed,
// escapes applied), and the text to type so that shell reads a given name
// back as one word. Bash and zsh share one set of rules, fish has its own;
// every other shell is taken as bash.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "completer/inputs.hpp"

namespace quorvane::completer {

// The quoting open at a point of a word. kDollarSingle is bash's and zsh's
// $'...'.
enum class Quote : std::uint8_t { kNone, kSingle, kDouble, kDollarSingle };

struct ShellWord {
  // What the shell would pass on, before any expansion ($VAR and globs are
  // left as written).
  std::string text;
  // For each byte of `text`: the raw bytes read once it is produced, and
  // the quote open there.
  struct Mark {
    std::uint32_t raw_end = 0;
    Quote quote = Quote::kNone;
  };
  std::vector<Mark> marks;
  // The raw word begins with "~/" or is "~": the shell expands it.
  bool home = false;
};

// What accepting a value types in place of the whole word: the first
// `keep` bytes of the word as the user typed them, then the rest quoted so
// that the shell reads it as written, continuing in the quote the user
// opened (and closing it).
struct WordContinuation {
  std::string typed;
  Quote quote = Quote::kNone;
  ShellKind shell = ShellKind::kBash;
  bool at_start = true;  // nothing but an opening quote is kept

  // `path`: a rest that would begin the word with "-" gets "./" first, so
  // a file named like an option stays a file.
  [[nodiscard]] std::string operator()(std::string_view rest, bool path = false) const;
};

namespace shell_word {

// Reads a raw word (a token's text). Never fails: an open quote or a
// dangling backslash at the end is read as far as it goes.
[[nodiscard]] ShellWord read(std::string_view raw, ShellKind shell);

// Keeps the first `keep` bytes of `word.text` (read from `raw`) as typed,
// together with a quote opened right after them.
[[nodiscard]] WordContinuation continuation(std::string_view raw, const ShellWord& word,
                                            std::size_t keep, ShellKind shell);

// `plain` as text to type where `quote` is open in `shell`; the quote stays
// open at the end. Characters the quote cannot hold are typed outside it.
void append_quoted(std::string& out, std::string_view plain, Quote quote, ShellKind shell);

}  // namespace shell_word
}  // namespace quorvane::completer
