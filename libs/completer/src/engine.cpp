#include "completer/engine.hpp"

#include <algorithm>
#include <array>

#include "completer/fuzzy.hpp"
#include "completer/shell_word.hpp"
#include "completer/sources.hpp"
#include "utf8.hpp"

namespace quorvane::completer::engine {
namespace {

constexpr std::string_view kDockerImagesGenerator = "docker-images";

bool is_package_manager(std::string_view word) {
  return word == "npm" || word == "bun" || word == "pnpm" || word == "yarn";
}

const Spec* find_spec(const Engine& engine, const std::optional<std::string>& command) {
  if (!command || engine.specs.empty()) return nullptr;
  return engine.specs.find(*command);
}

// A cursor past the line's end stands at its end: ranges then stay inside
// the line the interface edits.
ByteOffset clamped_cursor(const CompletionRequest& request) {
  return std::min(request.cursor, ByteOffset::clamped(request.line.size()));
}

// The typed subcommand path: words before the cursor without the command.
std::vector<std::string> subcommand_path(std::span<const Token> tokens, ByteOffset cursor) {
  const auto start = classify::segment_start(tokens, cursor);
  auto words = words_before_cursor(tokens.subspan(start), cursor);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// The displays kept so far: an open-addressing set of views, sized once, so
// the merge allocates no node per row.
class DisplaySet {
 public:
  explicit DisplaySet(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
  }
  [[nodiscard]] bool contains(std::string_view key) const {
    for (std::size_t i = std::hash<std::string_view>{}(key)&mask_;; i = (i + 1) & mask_) {
      if (!slots_[i].data()) return false;
      if (slots_[i] == key) return true;
    }
  }
  // `key` must stay alive and must not be in the set yet.
  void insert(std::string_view key) {
    std::size_t i = std::hash<std::string_view>{}(key)&mask_;
    while (slots_[i].data()) i = (i + 1) & mask_;
    slots_[i] = key.data() ? key : std::string_view("", 0);
  }

 private:
  std::vector<std::string_view> slots_;  // a null data pointer marks a free slot
  std::size_t mask_ = 0;
};

// `command`, leading blanks aside, begins with `prefix` in any ASCII case.
bool continues(std::string_view prefix, std::string_view command) {
  command.remove_prefix(std::min(command.find_first_not_of(" \t"), command.size()));
  if (command.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (utf8::ascii_lower(prefix[i]) != utf8::ascii_lower(command[i])) return false;
  return true;
}

}  // namespace

std::string_view line_prefix(std::string_view line, ByteOffset cursor) {
  if (cursor.index() > line.size() || !utf8::is_boundary(line, cursor.index())) return line;
  return line.substr(0, cursor.index());
}

std::optional<std::string> command_word(std::span<const Token> tokens, ByteOffset cursor) {
  for (std::size_t i = classify::segment_start(tokens, cursor); i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const bool word = t.kind == TokenKind::kWord;
    if ((word && t.end <= cursor) || (t.start <= cursor && cursor <= t.end)) {
      if (!word || t.text.empty()) return std::nullopt;
      return t.text;
    }
    if (t.start > cursor) break;  // nothing later can hold or precede the cursor
  }
  return std::nullopt;
}

std::vector<std::string> words_before_cursor(std::span<const Token> tokens, ByteOffset cursor) {
  std::vector<std::string> out;
  for (const auto& t : tokens) {
    if (t.end >= cursor) break;  // tokens are in line order
    if (t.kind == TokenKind::kWord) out.push_back(t.text);
  }
  return out;
}

std::vector<Suggestion> score_candidates(std::vector<Candidate> candidates,
                                         const CursorToken& token, std::string_view query,
                                         ByteOffset line_length, std::string_view prefix) {
  std::vector<Suggestion> out;
  out.reserve(candidates.size());
  for (auto& c : candidates) {
    const bool whole_line = c.kind == SuggestKind::kHistoryLine;
    // A whole line replaces what was typed, so it must continue it: letters
    // spread over a long unrelated command are no match.
    if (whole_line && !continues(prefix, c.display)) continue;
    const auto score = fuzzy::score(whole_line ? prefix : query, c.display);
    if (!score) continue;
    Suggestion s;
    s.display = std::move(c.display);
    s.value = std::move(c.value);
    s.insert_start = whole_line ? ByteOffset(0) : token.start;
    s.insert_end = whole_line ? line_length : token.end;
    s.kind = c.kind;
    s.description = std::move(c.description);
    s.tier = c.tier;
    s.score = *score;
    s.source = c.source;
    s.context_score = c.context_score;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Suggestion> coalesce(std::vector<std::vector<Suggestion>> batches) {
  // Buckets hold pointers, so each suggestion is moved once, into the result.
  std::array<std::vector<Suggestion*>, 4> buckets;
  auto& defaults = buckets[static_cast<std::size_t>(PriorityTier::kDefault)];
  // The default tier ranks by source first: each batch keeps its place and
  // is ordered within itself by relevance, stably, so that equal rows keep
  // the source's own order (path commands stay alphabetical among equals)
  // while the command the user typed comes before names that merely hold
  // its letters.
  const auto better = [](const Suggestion* a, const Suggestion* b) {
    if (a->context_score != b->context_score) return a->context_score > b->context_score;
    return a->score > b->score;
  };
  std::size_t total = 0;
  for (auto& batch : batches) {
    total += batch.size();
    const auto batch_start = static_cast<std::ptrdiff_t>(defaults.size());
    for (auto& s : batch) buckets[static_cast<std::size_t>(s.tier)].push_back(&s);
    std::stable_sort(defaults.begin() + batch_start, defaults.end(), better);
  }
  const auto ranked = [&](const Suggestion* a, const Suggestion* b) {
    if (better(a, b)) return true;
    if (better(b, a)) return false;
    return a->display < b->display;
  };
  for (const auto tier : {PriorityTier::kHigh, PriorityTier::kContext, PriorityTier::kLow}) {
    auto& bucket = buckets[static_cast<std::size_t>(tier)];
    std::stable_sort(bucket.begin(), bucket.end(), ranked);
  }
  std::vector<Suggestion> out;
  out.reserve(total);  // no reallocation: `kept` points into `out`
  DisplaySet kept(total);
  for (auto& bucket : buckets) {
    for (Suggestion* s : bucket) {
      if (kept.contains(s->display)) continue;
      out.push_back(std::move(*s));
      kept.insert(out.back().display);
    }
  }
  return out;
}

std::vector<Suggestion> complete(const Engine& engine, const CompletionRequest& request,
                                 const EngineContext& context) {
  const std::string_view line = request.line;
  const ByteOffset cursor = clamped_cursor(request);
  // Blanks the user typed first do not stop a history line continuing it.
  std::string_view prefix = line_prefix(line, cursor);
  prefix.remove_prefix(std::min(prefix.find_first_not_of(" \t"), prefix.size()));
  const auto line_length = ByteOffset::clamped(std::min(line.size(), kMaxLineBytes));
  const auto tokens = lex::tokenize(line);
  const auto token = classify::classify(tokens, cursor);
  const ShellWord word = shell_word::read(token.text, request.shell);

  std::vector<std::vector<Suggestion>> batches;
  const auto add = [&](std::vector<Candidate> candidates) {
    batches.push_back(
        score_candidates(std::move(candidates), token, word.text, line_length, prefix));
  };
  // Names read from outside (files on PATH, package scripts, images) are
  // typed so the shell reads them back as they are; spec words, built-ins,
  // variables and history lines are typed as they stand.
  const auto typed = shell_word::continuation(token.text, word, 0, request.shell);
  const auto add_quoted = [&](std::vector<Candidate> candidates) {
    for (auto& c : candidates)
      if (c.source == kSourcePath || c.source == kSourceAlias || c.source == kSourcePackageScript ||
          c.source == kSourceDockerImages)
        c.value = typed(c.value);
    add(std::move(candidates));
  };
  // Past the command word, what the user types is an argument: a history
  // line stays behind the files and spec words gathered before it.
  const auto add_history = [&] {
    auto candidates = sources::history::candidates(context.history, request.cwd, prefix);
    if (token.token_class != TokenClass::kCommand)
      for (auto& c : candidates) c.tier = std::max(c.tier, PriorityTier::kDefault);
    add(std::move(candidates));
  };
  const auto command = command_word(tokens, cursor);
  const auto add_files = [&] {
    auto candidates =
        sources::fs::complete_path(token.text, request.cwd, context.home, request.shell);
    if (command && classify::is_dir_command(*command))
      std::erase_if(candidates,
                    [](const Candidate& c) { return c.kind != SuggestKind::kDirectory; });
    add(std::move(candidates));
  };

  switch (token.token_class) {
    case TokenClass::kCommand:
      add_quoted(sources::alias::candidates(engine.shell_aliases));
      add_history();
      add_quoted(engine.path_commands.candidates());
      break;
    case TokenClass::kSubcommand: {
      const Spec* spec = find_spec(engine, command);
      if (spec) add(sources::spec::subcommand_candidates(*spec));
      if (command && is_package_manager(*command))
        add_quoted(
            sources::project::script_candidates(context.facts.scripts, SuggestKind::kSubcommand));
      // A command without subcommands takes files here.
      if (!spec || spec->subcommands.empty()) add_files();
      add_history();
      break;
    }
    case TokenClass::kFlag: {
      if (const Spec* spec = find_spec(engine, command))
        add(sources::spec::option_candidates(*spec, subcommand_path(tokens, cursor)));
      break;
    }
    case TokenClass::kArgument: {
      if (command && is_package_manager(*command))
        add_quoted(
            sources::project::script_candidates(context.facts.scripts, SuggestKind::kArgument));
      if (const Spec* spec = find_spec(engine, command)) {
        const auto level = walk_subcommands(*spec, subcommand_path(tokens, cursor));
        for (const auto& generator : *level.arg_generators)
          if (generator == kDockerImagesGenerator)
            add_quoted(sources::runtime::docker_image_candidates(context.facts.runtime_facts));
      }
      add_files();
      add_history();
      break;
    }
    case TokenClass::kEnvVar:
      add(sources::env::candidates(engine.env_names));
      break;
    case TokenClass::kPath:
      add_files();
      break;
  }
  return coalesce(std::move(batches));
}

GeneratorSlot generator_slot(const Engine& engine, const CompletionRequest& request) {
  const ByteOffset cursor = clamped_cursor(request);
  const auto tokens = lex::tokenize(request.line);
  const auto token = classify::classify(tokens, cursor);
  if (token.token_class != TokenClass::kSubcommand && token.token_class != TokenClass::kArgument)
    return {};
  const Spec* spec = find_spec(engine, command_word(tokens, cursor));
  if (!spec) return {};
  const auto path = subcommand_path(tokens, cursor);
  const auto slot = [&](const std::vector<std::string>& generators) {
    return GeneratorSlot{generators, token.text, token.start, token.end};
  };

  // The value of an option typed just before the cursor.
  const std::size_t start = classify::segment_start(tokens, cursor);
  for (std::size_t i = tokens.size(); i > start; --i) {
    const Token& t = tokens[i - 1];
    if (t.end >= cursor) continue;
    if (t.kind != TokenKind::kWord && t.kind != TokenKind::kFlag) continue;
    if (t.kind == TokenKind::kFlag) {
      for (const auto& option : *walk_subcommands(*spec, path).options) {
        if (std::find(option.names.begin(), option.names.end(), t.text) == option.names.end())
          continue;
        if (!option.arg_generators.empty()) return slot(option.arg_generators);
        break;
      }
    }
    break;
  }

  if (token.token_class == TokenClass::kArgument || spec->subcommands.empty() ||
      spec->arg_generators_in_subcommand_slot)
    return slot(*walk_subcommands(*spec, path).arg_generators);
  return {};
}

}  // namespace quorvane::completer::engine
