#pragma once
// The completer's entry: a command line and a cursor in, ranked suggestions
// out. Synchronous and stateless; only the file-system source reads the disk.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completer/classify.hpp"
#include "completer/inputs.hpp"
#include "completer/lex.hpp"
#include "completer/spec.hpp"
#include "completer/suggestion.hpp"

namespace quorvane::completer {

// Built per request by the caller; only read during a call.
struct Engine {
  PathCommands path_commands;
  std::vector<std::string> env_names;
  std::vector<std::pair<std::string, std::string>> shell_aliases;  // (name, expansion)
  SpecRegistry specs;
};

struct CompletionRequest {
  std::string line;  // the whole input line
  std::string cwd;   // the pane's working folder
  ByteOffset cursor;
  // How the words are read and how values read from outside are typed.
  ShellKind shell = ShellKind::kUnknown;
};

// The generators that apply at the cursor, for the caller's second pass.
struct GeneratorSlot {
  std::vector<std::string> generators;
  std::string token;
  ByteOffset start;
  ByteOffset end;

  friend bool operator==(const GeneratorSlot&, const GeneratorSlot&) = default;
};

namespace engine {

// The line cut at the cursor; the whole line when the cursor lies past its
// end or inside a multi-byte character.
[[nodiscard]] std::string_view line_prefix(std::string_view line, ByteOffset cursor);

// Lexes, classifies, asks the sources that fit the class, scores and merges.
// Blocking only for the folder listing of path completion. Never fails.
[[nodiscard]] std::vector<Suggestion> complete(const Engine& engine,
                                               const CompletionRequest& request,
                                               const EngineContext& context);

// The generator names of the completion-spec slot under the cursor; the empty slot when
// nothing applies. No input or output; never fails.
[[nodiscard]] GeneratorSlot generator_slot(const Engine& engine, const CompletionRequest& request);

// Scores one source's candidates against `query`, the cursor token as the
// shell reads it, dropping those that do not match. Rows replace the token's
// range. History lines are scored against the line prefix and kept only
// when they continue it (any ASCII case, leading blanks aside); they
// replace the whole line.
[[nodiscard]] std::vector<Suggestion> score_candidates(std::vector<Candidate> candidates,
                                                       const CursorToken& token,
                                                       std::string_view query,
                                                       ByteOffset line_length,
                                                       std::string_view line_prefix);

// Merges batches by tier (high, context, default, low). The default tier keeps
// the batches in gathering order and sorts each batch's rows stably by
// context score, then score; the other tiers sort all their rows by context
// score, score, then display. Later rows with an already kept display are
// dropped.
[[nodiscard]] std::vector<Suggestion> coalesce(std::vector<std::vector<Suggestion>> batches);

// The command word of the cursor's segment, or nothing.
[[nodiscard]] std::optional<std::string> command_word(std::span<const Token> tokens,
                                                      ByteOffset cursor);

// Texts of the plain words (not flags) of `tokens` that end strictly before
// the cursor. Pass the tokens from the segment start.
[[nodiscard]] std::vector<std::string> words_before_cursor(std::span<const Token> tokens,
                                                           ByteOffset cursor);

}  // namespace engine
}  // namespace quorvane::completer
