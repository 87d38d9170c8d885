#include "completer/lex.hpp"

namespace quorvane::completer {

std::ostream& operator<<(std::ostream& os, TokenKind kind) {
  switch (kind) {
    case TokenKind::kWord:
      return os << "Word";
    case TokenKind::kFlag:
      return os << "Flag";
    case TokenKind::kEnvVar:
      return os << "EnvVar";
    case TokenKind::kOperator:
      return os << "Operator";
    case TokenKind::kRedirect:
      return os << "Redirect";
  }
  return os << "?";
}

namespace lex {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool ends_word(char c) {
  return c == ' ' || c == '\t' || c == '&' || c == ';' || c == '|' || c == '<' || c == '>';
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// End of a variable token that starts with "$" at i.
std::size_t scan_env_var(std::string_view line, std::size_t i) {
  std::size_t j = i + 1;
  if (j < line.size() && line[j] == '{') {
    const auto close = line.find('}', j + 1);
    return close == std::string_view::npos ? line.size() : close + 1;
  }
  while (j < line.size() && is_name_char(line[j])) ++j;
  return j;
}

// End of a word that starts at i, and whether a quote was left open.
std::size_t scan_word(std::string_view line, std::size_t i, bool& unterminated) {
  const std::size_t n = line.size();
  std::size_t j = i;
  // Moves j past the quote closing a stretch that begins at j, where a
  // backslash skips the byte after it; false when the line ends first.
  const auto past_escaped_stretch = [&](char quote) {
    while (j < n && line[j] != quote) j += (line[j] == '\\' && j + 1 < n) ? 2 : 1;
    if (j >= n) return false;
    ++j;
    return true;
  };
  while (j < n) {
    const char c = line[j];
    if (c == '\\') {
      j = j + 2 > n ? n : j + 2;
    } else if (c == '"' || (c == '$' && j + 1 < n && line[j + 1] == '\'')) {
      // "..." and bash's and zsh's $'...': a backslash escapes, also a quote.
      j += c == '"' ? 1 : 2;
      if (!past_escaped_stretch(c == '"' ? '"' : '\'')) {
        unterminated = true;
        return n;
      }
    } else if (c == '\'') {
      const auto close = line.find('\'', j + 1);
      if (close == std::string_view::npos) {
        unterminated = true;
        return n;
      }
      j = close + 1;
    } else if (ends_word(c)) {
      break;
    } else {
      ++j;
    }
  }
  return j;
}

}  // namespace

std::vector<Token> tokenize(std::string_view line) {
  if (line.size() > kMaxLineBytes) line = line.substr(0, kMaxLineBytes);
  std::vector<Token> tokens;
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = line[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    const bool two = i + 1 < n;
    const char d = two ? line[i + 1] : '\0';
    std::size_t end;
    TokenKind kind;
    bool unterminated = false;
    if (two && ((c == '&' && d == '&') || (c == '|' && d == '|'))) {
      end = i + 2;
      kind = TokenKind::kOperator;
    } else if (two && c == '&' && d == '>') {
      end = i + 2;
      kind = TokenKind::kRedirect;
    } else if (c == '&' || c == ';' || c == '|') {
      end = i + 1;
      kind = TokenKind::kOperator;
    } else if (two && ((c == '>' && d == '>') || (c == '2' && d == '>'))) {
      end = i + 2;
      kind = TokenKind::kRedirect;
    } else if (c == '$' && d != '\'') {  // $'...' is a quoted word in bash and zsh
      end = scan_env_var(line, i);
      kind = TokenKind::kEnvVar;
    } else if (c == '>' || c == '<') {
      end = i + 1;
      kind = TokenKind::kRedirect;
    } else {
      end = scan_word(line, i, unterminated);
      const auto text = line.substr(i, end - i);
      kind = text.size() > 0 && text[0] == '-' && text != "-" && text != "--" ? TokenKind::kFlag
                                                                              : TokenKind::kWord;
    }
    tokens.push_back(Token{std::string(line.substr(i, end - i)), ByteOffset::clamped(i),
                           ByteOffset::clamped(end), unterminated, kind});
    i = end;
  }
  return tokens;
}

}  // namespace lex
}  // namespace quorvane::completer
