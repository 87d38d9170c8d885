#pragma once
// The suggestion commands of terminal panes. terminal_suggest answers at
// once from history, specs, PATH, built-ins and cached folder facts;
// terminal_suggest_dynamic fills a generator-backed argument slot. Neither
// has an error of its own: every failure inside shrinks the list.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/completion_context.hpp"
#include "commands/shell_kind.hpp"
#include "completer/engine.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Built once per process on first use: a PATH or environment change is seen
// after a restart.
struct SuggestStatics {
  std::vector<std::string> path_commands;
  completer::SpecRegistry specs;
  std::vector<std::string> env_names;
};
[[nodiscard]] const SuggestStatics& suggest_statics();

[[nodiscard]] completer::Engine build_engine(ShellKind kind);

// Up to `limit` records: this folder's newest commands, then the whole
// store's; a command seen again counts in its first record's `count`.
[[nodiscard]] std::vector<completer::HistoryRecord> load_history_candidates(
    app::AppState& state, const std::string& cwd, const std::optional<std::string>& pane_id,
    std::size_t limit);

inline constexpr std::size_t kHistoryCandidates = 50;
// Cached facts and generator output serve while at most this many whole
// seconds old (so just under five seconds).
inline constexpr std::chrono::seconds kFreshFor{4};

[[nodiscard]] bool is_fresh(app::MonotonicTime taken_at, app::MonotonicTime now);

[[nodiscard]] Result<std::vector<completer::Suggestion>> terminal_suggest(
    std::string line, std::uint32_t cursor, std::string cwd, std::string shell,
    std::optional<std::string> pane_id, bridge::Managed<app::AppState> state);

inline constexpr std::size_t kMaxDynamicRows = 50;
// The subprocess generators' limits: the first use of a tool in a process
// may pay for a cold start.
inline constexpr std::chrono::milliseconds kFirstToolLimit{3000};
inline constexpr std::chrono::milliseconds kToolLimit{1500};

[[nodiscard]] Result<std::vector<completer::Suggestion>> terminal_suggest_dynamic(
    std::string line, std::uint32_t cursor, std::string cwd, std::string shell,
    bridge::Managed<app::AppState> state);

// One generator value as a row replacing [start, end).
[[nodiscard]] completer::Suggestion generator_suggestion(std::string_view generator,
                                                         std::string value,
                                                         completer::ByteOffset start,
                                                         completer::ByteOffset end,
                                                         std::int32_t score);

// The values of one subprocess generator, through the two caches of `state`.
[[nodiscard]] std::vector<std::string> run_subprocess_provider(std::string_view generator,
                                                               const SubprocessProvider& provider,
                                                               std::string_view cwd,
                                                               app::AppState& state);

}  // namespace quorvane::commands
