// Random lines and cursors through the lexer, the classifier, the scorer,
// the shell-word reader and the engine. Besides crashes and sanitizer
// reports, it checks the token invariants, that every range it gets back is
// ordered and that any text typed for a shell reads back as itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "completer/engine.hpp"
#include "completer/fuzzy.hpp"
#include "completer/shell_word.hpp"

namespace {

using namespace quorvane::completer;

void check(bool ok) {
  if (!ok) std::abort();
}

const Engine& fuzz_engine() {
  static const Engine engine = [] {
    Engine e;
    e.path_commands = PathCommands{{"cd", "git", "ls", "npm"}, builtins_for(ShellKind::kBash)};
    e.env_names = {"HOME", "PATH"};
    e.shell_aliases = {{"ll", "ls -l"}};
    Spec git{.name = "git"};
    git.options = {Option_{.names = {"-C"}, .takes_argument = true, .arg_generators = {"dirs"}}};
    git.subcommands = {
        Subcommand{.name = "checkout", .aliases = {"co"}, .arg_generators = {"git-branches"}},
        Subcommand{.name = "stash", .subcommands = {Subcommand{.name = "pop"}}}};
    e.specs.insert(git);
    e.specs.insert(
        Spec{.name = "docker",
             .subcommands = {Subcommand{.name = "run", .arg_generators = {"docker-images"}}}});
    return e;
  }();
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes place the cursor, also past the end of the line.
  const std::uint32_t cursor_raw = static_cast<std::uint32_t>(data[0]) | (data[1] << 8);
  const std::string line(reinterpret_cast<const char*>(data + 2), size - 2);
  const ByteOffset cursor(cursor_raw % (line.size() + 8));
  const auto shell = static_cast<ShellKind>(data[0] % 6);

  // The line as a name, typed after each quote a user may have opened.
  for (const std::string_view opened : {"", "'", "\"", "$'"}) {
    const auto typed = shell_word::continuation(opened, shell_word::read(opened, shell), 0, shell);
    check(shell_word::read(typed(line), shell).text == line);
  }

  const auto tokens = lex::tokenize(line);
  std::size_t at = 0;
  for (const auto& t : tokens) {
    check(t.start < t.end && t.start.index() >= at && t.end.index() <= line.size());
    check(line.compare(t.start.index(), t.end.index() - t.start.index(), t.text) == 0);
    for (std::size_t i = at; i < t.start.index(); ++i) check(line[i] == ' ' || line[i] == '\t');
    at = t.end.index();
  }

  const auto token = classify::classify(tokens, cursor);
  check(token.start <= token.end);

  static const std::vector<HistoryRecord> history{
      HistoryRecord{
          .started_at_ms = 1, .command = "git checkout main", .cwd = "/w", .exit_code = 0},
      HistoryRecord{
          .started_at_ms = INT64_MAX, .command = line, .cwd = "/w", .count = 0xFFFFFFFFu}};
  EngineContext context;
  context.history = history;
  context.facts = CompletionContext{}.push_script({"dev", "vite"}).push_runtime_fact("redis:7");
  context.home = "/nonexistent-home";
  // A folder that does not exist keeps path completion off the disk.
  const CompletionRequest request{line, "/nonexistent-cwd", cursor, shell};
  for (const auto& s : engine::complete(fuzz_engine(), request, context))
    check(s.insert_start <= s.insert_end);
  const auto slot = engine::generator_slot(fuzz_engine(), request);
  check(slot.start <= slot.end);

  const auto half = line.size() / 2;
  (void)fuzzy::score(std::string_view(line).substr(0, half), std::string_view(line).substr(half));
  return 0;
}
