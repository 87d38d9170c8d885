#pragma once
// Cuts a command line into tokens with their byte ranges. Knows no shell in
// particular and never rejects a line: every byte ends up in a token or in the
// blanks between tokens.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "completer/offsets.hpp"

namespace quorvane::completer {

enum class TokenKind : std::uint8_t { kWord, kFlag, kEnvVar, kOperator, kRedirect };

// One token: an exact copy of line[start, end) (quotes, backslashes and
// dollar signs kept as typed). Tokens are never empty and never overlap.
struct Token {
  std::string text;
  ByteOffset start;
  ByteOffset end;
  // A word whose scan reached the end of the line inside an open quote.
  bool unterminated = false;
  TokenKind kind = TokenKind::kWord;

  friend bool operator==(const Token&, const Token&) = default;
};

std::ostream& operator<<(std::ostream& os, TokenKind kind);

namespace lex {

// Tokens of the whole line, in line order; an empty or blank line gives none.
// Only space and tab separate tokens. Reads at most kMaxLineBytes bytes.
// One pass; each token's text is copied once. Never fails.
[[nodiscard]] std::vector<Token> tokenize(std::string_view line);

}  // namespace lex
}  // namespace quorvane::completer
