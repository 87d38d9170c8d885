/*
 * Answers completion requests for a shell line on two paths. terminal_suggest ranks candidates
 * from commands, history and cached folder facts, while terminal_suggest_dynamic runs the
 * generators that the current argument calls for, such as git branches or make targets. Both build
 * an engine from tables that are loaded once per process. Folder facts, tool presence and program
 * output are kept in caches in the shared AppState, each behind its own lock, and slow collection
 * or program runs happen with those locks released.
 */
#include "commands/terminal_suggest.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "command_history/interceptor.hpp"
#include "completer/fuzzy.hpp"
#include "completer/shell_word.hpp"
#include "log/log.hpp"
#include "pty/shell.hpp"
#include "runtime/blocking.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quorvane::commands {
namespace {

using completer::ByteOffset;
using completer::Suggestion;

// Repair changes nothing in text that is already valid, so equality is the test.
bool valid_utf8(std::string_view s) { return runtime::lossy_utf8(s) == s; }

// Takes a snapshot of PATH and the environment; changes made to them later in the process do not
// show up in the suggestions.
SuggestStatics build_statics() {
  SuggestStatics statics;
  const char* path = std::getenv("PATH");
  // A PATH that is unset or not valid UTF-8 is treated as empty as a whole, not entry by entry.
  const std::string path_text = path != nullptr && valid_utf8(path) ? path : "";
  statics.path_commands =
      completer::PathCommands::from_path_var(path_text, ShellKind::kBash, /*windows=*/false)
          .commands;
  const auto loaded = load_builtin_specs(statics.specs, builtin_spec_table());
  log::get("quorvane_lib::commands::terminal_suggest")
      .debug("[terminal_suggest] loaded {} command specs", loaded);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry without "=" makes find return npos, and the whole entry is then taken as the name.
    const std::string_view name = entry.substr(0, entry.find('='));
    // A name that is not text could not be offered as one.
    if (!name.empty() && valid_utf8(name)) statics.env_names.emplace_back(name);
  }
  return statics;
}

std::int64_t epoch_ms(runtime::UtcTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The source tags of generator rows: static texts, as every tag is.
struct GeneratorLabel {
  std::string_view name;
  std::string_view description;
  completer::SourceTag source;
};
// Looked up by generator name in generator_suggestion. A generator that is missing here still
// works: its rows get an empty description and the plain "generator" source.
constexpr GeneratorLabel kLabels[] = {
    {"git-branches", "branch", completer::SourceTag("generator:git-branches")},
    {"git-tags", "tag", completer::SourceTag("generator:git-tags")},
    {"git-remotes", "remote", completer::SourceTag("generator:git-remotes")},
    {"git-modified-files", "modified", completer::SourceTag("generator:git-modified-files")},
    // What `git add` would stage: changed files shown as the modified ones are.
    {"git-unstaged-files", "modified", completer::SourceTag("generator:git-modified-files")},
    {"package-scripts", "script", completer::SourceTag("generator:package-scripts")},
    {"make-targets", "target", completer::SourceTag("generator:make-targets")},
};
constexpr completer::SourceTag kGeneratorSource("generator");

std::vector<std::string> git_values(GitQuery query, std::string_view cwd) {
  switch (query) {
    case GitQuery::kBranches:
      return git_branches(cwd);
    case GitQuery::kTags:
      return git_tags(cwd);
    case GitQuery::kRemotes:
      return git_remotes(cwd);
    case GitQuery::kModifiedFiles:
      return git_modified_files(cwd);
    case GitQuery::kUnstagedFiles:
      return git_unstaged_files(cwd);
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return {};
}

}  // namespace

const SuggestStatics& suggest_statics() {
  // The language guarantees that one thread builds this while others wait, so the first request
  // pays for loading and later ones share the result.
  static const SuggestStatics statics = build_statics();
  return statics;
}

// Of the parts set here, only the builtins depend on the shell; the rest comes from the shared
// tables.
completer::Engine build_engine(ShellKind kind) {
  const auto& statics = suggest_statics();
  completer::Engine engine;
  engine.path_commands.commands = statics.path_commands;
  engine.path_commands.builtins = completer::builtins_for(kind);
  engine.env_names = statics.env_names;
  engine.specs = statics.specs;
  return engine;
}

bool is_fresh(app::MonotonicTime taken_at, app::MonotonicTime now) {
  // A time at or after `now` counts as fresh. This can happen when another thread stores an entry
  // after this caller read its clock.
  if (now <= taken_at) return true;
  // The cast drops the fraction, so an age of 5.9 seconds is compared as 5.
  return std::chrono::duration_cast<std::chrono::seconds>(now - taken_at) <= kFreshFor;
}

// Merges the folder's history with the global one, folder first, into one record per command text.
// If the folder gives run 7 "ls" and run 5 "make", and the global list gives run 7 "ls" and run 6
// "ls", the result is "ls" with count 2, then "make" with count 1. A missing store or a limit of 0
// gives an empty list.
std::vector<completer::HistoryRecord> load_history_candidates(
    app::AppState& state, const std::string& cwd, const std::optional<std::string>& pane_id,
    std::size_t limit) {
  std::vector<completer::HistoryRecord> records;
  const auto& interceptor = state.history;
  if (!interceptor || !interceptor->connection() || limit == 0) return records;
  // The pane map's lock is released before the connection's is taken.
  const auto shell = pane_id ? interceptor->pane_shell(*pane_id) : std::nullopt;
  std::vector<command_history::CommandEntry> rows;
  {
    auto store = interceptor->connection()->lock();
    if (!store || !**store) return records;
    const auto n = static_cast<std::int64_t>(limit);
    using Scope = command_history::SearchScope;
    // A query that fails just adds no rows, so the other one can still supply candidates.
    if (auto here = (**store)->search_commands("", Scope{Scope::Directory{cwd}}, n, shell))
      rows = std::move(*here);
    if (auto all = (**store)->search_commands("", Scope{Scope::Global{}}, n, shell))
      rows.insert(rows.end(), std::make_move_iterator(all->begin()),
                  std::make_move_iterator(all->end()));
  }
  std::unordered_map<std::string, std::size_t> index;
  // The global rows repeat the folder's own: a run is counted once, so a
  // command run once is not shown as run twice.
  std::unordered_set<std::int64_t> seen;
  for (auto& row : rows) {
    if (!seen.insert(row.id).second) continue;
    if (runtime::trim(row.command).empty()) continue;
    if (const auto it = index.find(row.command); it != index.end()) {
      // The record keeps the folder, exit code and times of the first row met; later runs raise
      // only the count.
      ++records[it->second].count;
      continue;
    }
    // The index must take its copy of the text and its position before the command is moved out
    // and the record is pushed.
    index.emplace(row.command, records.size());
    completer::HistoryRecord r;
    r.command = std::move(row.command);
    r.cwd = row.cwd.value_or("");
    r.workspace_id = std::move(row.workspace_id);
    r.exit_code = row.exit_code;
    r.started_at_ms = epoch_ms(row.started_at);
    r.duration_ms = row.duration_ms;
    r.count = 1;
    records.push_back(std::move(r));
    // Stops the whole merge, so repeats in the remaining rows are not counted.
    if (records.size() == limit) break;
  }
  return records;
}

Result<std::vector<Suggestion>> terminal_suggest(std::string line, std::uint32_t cursor,
                                                 std::string cwd, std::string shell,
                                                 std::optional<std::string> pane_id,
                                                 bridge::Managed<app::AppState> state) {
  const ShellKind kind = detect_shell_kind(shell);
  const completer::Engine engine = build_engine(kind);
  const auto history = load_history_candidates(*state, cwd, pane_id, kHistoryCandidates);
  const auto home = pty::home_folder();
  // Read before the lookup and reused as the time of a new entry, so the age of the facts counts
  // from before they were collected.
  const auto now = std::chrono::steady_clock::now();

  std::optional<completer::CompletionContext> facts;
  // The lock lasts for this block alone. Collection below runs without it, so a slow folder does
  // not hold up other requests; two requests may then collect the same folder, and the later store
  // replaces the earlier.
  if (auto cache = state->context_cache.lock()) {
    const auto it = (*cache)->find(cwd);
    if (it != (*cache)->end() && it->second.second && is_fresh(it->second.first, now))
      facts = it->second.second->lists;
  }
  if (!facts) {
    auto collected = runtime::run_blocking<completer::CompletionContext>(
        [folder = cwd]() -> Result<completer::CompletionContext> {
          return collect_context_blocking(folder);
        });
    // A failed collection is cached like any other, so a folder that breaks
    // the sources is not retried on every keystroke.
    facts = collected ? std::move(*collected) : completer::CompletionContext{};
    // The cached entry is built from `*facts` before `facts` is moved into the context below; the
    // reverse order would cache emptied lists.
    auto entry = std::make_shared<const app::ContextFacts>(app::ContextFacts{*facts});
    if (auto cache = state->context_cache.lock())
      (*cache)->insert_or_assign(cwd, std::pair{now, std::move(entry)});
  }

  completer::EngineContext context{{}, history, std::nullopt};
  if (home) context.home = *home;
  context = std::move(context).with_facts(std::move(*facts));
  const completer::CompletionRequest request{std::move(line), std::move(cwd), ByteOffset(cursor),
                                             kind};
  return completer::engine::complete(engine, request, context);
}

Suggestion generator_suggestion(std::string_view generator, std::string value, ByteOffset start,
                                ByteOffset end, std::int32_t score) {
  Suggestion s;
  // The display text is set before `value` is moved away. Both start out equal, and
  // terminal_suggest_dynamic later replaces the inserted value with its quoted form.
  s.display = value;
  s.value = std::move(value);
  s.insert_start = start;
  s.insert_end = end;
  s.kind = completer::SuggestKind::kArgument;
  s.tier = completer::PriorityTier::kContext;
  s.score = score;
  s.context_score = 0;
  s.description = "";
  s.source = kGeneratorSource;
  for (const auto& label : kLabels)
    if (label.name == generator) {
      s.description = std::string(label.description);
      s.source = label.source;
    }
  return s;
}

// Returns the output lines of an external program, from the cache while they are fresh. A missing
// tool, a failed run or an unavailable lock gives an empty list, so the generator simply offers
// nothing.
std::vector<std::string> run_subprocess_provider(std::string_view generator,
                                                 const SubprocessProvider& provider,
                                                 std::string_view cwd, app::AppState& state) {
  bool present = false;
  bool looked_now = false;
  {
    // Held during the search on PATH too, so requests arriving together do not repeat it. The
    // answer, found or not, is reused here without an age check.
    auto tools = state.tool_presence_cache.lock();
    if (!tools) return {};
    if (const auto it = (*tools)->find(provider.requires_tool); it != (*tools)->end()) {
      present = it->second;
    } else {
      present = find_on_path(provider.requires_tool);
      looked_now = true;
      (*tools)->emplace(provider.requires_tool, present);
    }
  }
  if (!present) return {};

  std::string key(generator);
  // NUL cannot occur in a path or a program argument, so it keeps the parts apart, and the 0x01
  // between arguments makes "a", "b" differ from "ab". The folder is part of the key, so each
  // folder has its own entry.
  key += '\0';
  key += cwd;
  key += '\0';
  for (std::size_t i = 0; i < provider.argv.size(); ++i) {
    if (i > 0) key += '\x01';
    key += provider.argv[i];
  }
  {
    auto cache = state.provider_cache.lock();
    if (!cache) return {};
    const auto it = (*cache)->find(key);
    if (it != (*cache)->end() && is_fresh(it->second.first, std::chrono::steady_clock::now()))
      return it->second.second;
  }
  if (provider.argv.empty()) return {};
  // The run that follows a fresh PATH search gets its own time limit, kFirstToolLimit.
  auto outcome = run_with_limit(provider.argv, looked_now ? kFirstToolLimit : kToolLimit);
  const auto* ok = std::get_if<Outcome::Success>(&outcome.value);
  if (ok == nullptr) return {};  // failures are not cached: the next call tries again
  auto values = output_lines(ok->out);
  // The time is read after the run, so a slow program does not use up the life of its own result.
  // An empty output from a successful run is cached as well.
  if (auto cache = state.provider_cache.lock())
    (*cache)->insert_or_assign(key, std::pair{std::chrono::steady_clock::now(), values});
  return values;
}

Result<std::vector<Suggestion>> terminal_suggest_dynamic(std::string line, std::uint32_t cursor,
                                                         std::string cwd, std::string shell,
                                                         bridge::Managed<app::AppState> state) {
  const ShellKind kind = detect_shell_kind(shell);
  const completer::Engine engine = build_engine(kind);
  // `cwd` is copied here, unlike `line`, because the providers below still need it.
  const completer::CompletionRequest request{std::move(line), cwd, ByteOffset(cursor), kind};
  const auto slot = completer::engine::generator_slot(engine, request);
  std::vector<Suggestion> rows;
  // Most of the work is skipped when the cursor is not at an argument with generators.
  if (slot.generators.empty()) return rows;
  const auto& table = default_providers();
  // Values are names read from a repository, a file or a program: matched
  // against the word as the shell reads it and typed quoted for it.
  const auto word = completer::shell_word::read(slot.token, kind);
  const auto typed = completer::shell_word::continuation(slot.token, word, 0, kind);
  for (const auto& name : slot.generators) {
    const auto found = table.find(name);
    // A generator named by a spec but absent from the provider table is passed over, and the
    // others still run.
    if (found == table.end()) continue;
    std::vector<std::string> values = std::visit(
        [&](const auto& provider) -> std::vector<std::string> {
          using P = std::decay_t<decltype(provider)>;
          if constexpr (std::is_same_v<P, FileParseProvider>)
            return run_file_parse_provider(provider.files, provider.parser, cwd);
          else if constexpr (std::is_same_v<P, GitProvider>)
            return git_values(provider.query, cwd);
          else
            return run_subprocess_provider(name, provider, cwd, *state);
        },
        found->second);
    // Tells the quoting step that these values are file paths and not plain words.
    const bool paths =
        name == "git-modified-files" || name == "git-unstaged-files" || name == "dockerfiles";
    for (auto& value : values) {
      const auto score = completer::fuzzy::score(word.text, value);
      // No score means that the value does not match the typed word. The match uses the word with
      // its quoting resolved, so an opening quote does not count against a name.
      if (!score) continue;
      auto row = generator_suggestion(name, std::move(value), slot.start, slot.end, *score);
      // The row shows the raw name but inserts the form that continues what was typed, with the
      // quoting this shell needs.
      row.value = typed(row.display, paths);
      rows.push_back(std::move(row));
    }
  }
  // Rows of all generators are ranked together: "b" with 9, then "a" and "c" with 5 each in name
  // order. Rows equal in both keep the order of their generators.
  std::stable_sort(rows.begin(), rows.end(), [](const Suggestion& a, const Suggestion& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.display < b.display;
  });
  // Cut after sorting, so the best rows across all generators remain.
  if (rows.size() > kMaxDynamicRows) rows.resize(kMaxDynamicRows);
  return rows;
}

}  // namespace quorvane::commands
