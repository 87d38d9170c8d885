/*
 * Works out what kind of word the cursor is in, or about to start, and which bytes a completion
 * replaces. The tokens, in line order, are cut into segments at operators; classify() then
 * describes the token holding the cursor or, failing that, infers the class from the tokens
 * finished before it. The engine chooses its candidate sources by that class. No state is kept
 * between calls.
 */
#include "completer/classify.hpp"

#include <algorithm>

namespace quorvane::completer {

std::ostream& operator<<(std::ostream& os, TokenClass c) {
  switch (c) {
    case TokenClass::kCommand:
      return os << "Command";
    case TokenClass::kSubcommand:
      return os << "Subcommand";
    case TokenClass::kFlag:
      return os << "Flag";
    case TokenClass::kArgument:
      return os << "Argument";
    case TokenClass::kEnvVar:
      return os << "EnvVar";
    case TokenClass::kPath:
      return os << "Path";
  }
  // Reached only by a value outside the enumerators; without a default label the compiler can warn
  // about one that lacks a case.
  return os << "?";
}

namespace classify {
namespace {

bool counts_as_word(const Token& t) {
  return t.kind != TokenKind::kOperator && t.kind != TokenKind::kRedirect;
}

// Needs from <= to <= tokens.size(). Flags count as words too.
std::size_t count_words(std::span<const Token> tokens, std::size_t from, std::size_t to) {
  return static_cast<std::size_t>(std::count_if(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                                                tokens.begin() + static_cast<std::ptrdiff_t>(to),
                                                counts_as_word));
}

// A backslash escapes the next character in the shells of this platform; it
// separates nothing.
bool looks_like_path(std::string_view text) {
  return text.find('/') != std::string_view::npos || (!text.empty() && text[0] == '~');
}

// Class of a word at index i of a segment that starts at g < i.
TokenClass word_class(std::span<const Token> tokens, std::size_t g, std::size_t i) {
  const std::string_view text = tokens[i].text;
  if (!text.empty() && text[0] == '-') return TokenClass::kFlag;
  if (is_dir_command(tokens[g].text)) return TokenClass::kPath;
  if (looks_like_path(text)) return TokenClass::kPath;
  // In "git remote add", "remote" has 1 word before it and is a subcommand; "add" has 2 and is an
  // argument.
  return count_words(tokens, g, i) > 1 ? TokenClass::kArgument : TokenClass::kSubcommand;
}

}  // namespace

// Index just past the last operator that ends at or before p. For "a && b" that is 2 at p = 4 but
// 0 at p = 3, still inside the operator. It equals tokens.size() when the operator comes last, so
// check it before indexing.
std::size_t segment_start(std::span<const Token> tokens, ByteOffset p) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < tokens.size() && tokens[i].end <= p; ++i)
    if (tokens[i].kind == TokenKind::kOperator) start = i + 1;
  return start;
}

CursorToken classify(std::span<const Token> tokens, ByteOffset cursor) {
  const std::size_t c = segment_start(tokens, cursor);
  for (std::size_t i = c; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.start >= cursor) break;  // tokens are in line order
    if (!holds(t, cursor)) continue;
    TokenClass cls;
    // These two kinds decide alone, so a variable opening a segment is not taken for a command.
    if (t.kind == TokenKind::kFlag) {
      cls = TokenClass::kFlag;
    } else if (t.kind == TokenKind::kEnvVar) {
      cls = TokenClass::kEnvVar;
    } else {
      const std::size_t g = segment_start(tokens, t.start);
      cls = i == g ? TokenClass::kCommand : word_class(tokens, g, i);
    }
    return CursorToken{t.text, t.start, t.end, cls};
  }

  // Between tokens, at a token's first byte, or after the last one.
  std::size_t before_end = c;
  while (before_end < tokens.size() && tokens[before_end].end <= cursor) ++before_end;
  TokenClass cls;
  // Nothing is finished in this segment, as after "make && ", so a command comes next. Past this
  // branch tokens[c] and tokens[before_end - 1] both exist.
  if (before_end == c) {
    cls = TokenClass::kCommand;
  } else {
    const Token& last = tokens[before_end - 1];
    if (last.kind == TokenKind::kFlag) {
      cls = TokenClass::kArgument;
    } else if (last.kind == TokenKind::kRedirect) {
      cls = TokenClass::kPath;
    } else if (is_dir_command(tokens[c].text)) {
      cls = TokenClass::kPath;
    } else {
      cls = count_words(tokens, c, tokens.size()) > 1 ? TokenClass::kArgument
                                                      : TokenClass::kSubcommand;
    }
  }
  // An empty range: accepting a row inserts at the cursor and replaces nothing.
  return CursorToken{std::string(), cursor, cursor, cls};
}

bool is_dir_command(std::string_view word) {
  if (const auto sep = word.find_last_of("/\\"); sep != std::string_view::npos)
    word = word.substr(sep + 1);
  while (word.ends_with(".exe")) word.remove_suffix(4);
  while (word.ends_with(".EXE")) word.remove_suffix(4);
  // The names below have 2 to 5 bytes, so other lengths leave before the copy. "/bin/CD" arrives
  // here as "CD".
  if (word.size() < 2 || word.size() > 5) return false;
  std::string lower(word);
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return lower == "cd" || lower == "pushd" || lower == "rmdir";
}

}  // namespace classify
}  // namespace quorvane::completer
