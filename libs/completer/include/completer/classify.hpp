#pragma once
// Decides what the user is typing at the cursor: a command, the word after a
// command, a flag, a later argument, a variable or a path.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "completer/lex.hpp"
#include "completer/offsets.hpp"

namespace quorvane::completer {

enum class TokenClass : std::uint8_t { kCommand, kSubcommand, kFlag, kArgument, kEnvVar, kPath };

std::ostream& operator<<(std::ostream& os, TokenClass c);

// The classified token. When the cursor is inside no token, `text` is empty
// and start == end == the cursor (a pure insertion there).
struct CursorToken {
  std::string text;
  ByteOffset start;
  ByteOffset end;
  TokenClass token_class = TokenClass::kCommand;

  friend bool operator==(const CursorToken&, const CursorToken&) = default;
};

namespace classify {

// Index of the first token of the segment that holds byte position p: just
// after the last operator token ending at or before p, or 0.
[[nodiscard]] std::size_t segment_start(std::span<const Token> tokens, ByteOffset p);

// A token holds the cursor when start < cursor <= end.
[[nodiscard]] constexpr bool holds(const Token& t, ByteOffset cursor) {
  return t.start < cursor && cursor <= t.end;
}

// Classifies the cursor against the tokens of the whole line. The cursor may
// lie anywhere, also past the end of the line. Linear in the token count;
// never fails.
[[nodiscard]] CursorToken classify(std::span<const Token> tokens, ByteOffset cursor);

// True when the word names a command whose arguments are folders (cd, pushd,
// rmdir, also as a path or with ".exe").
[[nodiscard]] bool is_dir_command(std::string_view word);

}  // namespace classify
}  // namespace quorvane::completer
