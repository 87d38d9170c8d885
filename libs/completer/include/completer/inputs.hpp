#pragma once
// What the caller prepares for the engine: the command names of the search
// path with the shell's built-ins (once per process), and per request the
// facts of the folder, the history records and the home folder.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completer/suggestion.hpp"

namespace quorvane::completer {

// The shell family of a pane.
enum class ShellKind : std::uint8_t { kPowerShell, kBash, kZsh, kFish, kCmd, kUnknown };

// The static built-in command list of a shell family, in its fixed order.
// Bash, Zsh and Unknown share one list.
[[nodiscard]] std::span<const std::string_view> builtins_for(ShellKind kind);

// The name without its last four bytes when they are ".exe", ".cmd", ".bat",
// ".com" or ".ps1" (exact bytes); nothing otherwise.
[[nodiscard]] std::optional<std::string> strip_exec_extension(std::string_view name);

struct PathCommands {
  // Every command name found on the search path, ascending byte order, once.
  std::vector<std::string> commands{};
  // The built-in list of the shell family (static data, not owned).
  std::span<const std::string_view> builtins{};

  // Reads the folders of a PATH value. With `windows` the separator is ";"
  // and names are lower-cased with their executable extension removed (other
  // dotted names dropped). Otherwise the separator is ":", only absolute
  // folders are read (an empty or relative element would mean the current
  // folder) and only executable regular files count. Unreadable folders and
  // entries are skipped. Lists every folder once: blocking, run it once per
  // process. Never fails.
  [[nodiscard]] static PathCommands from_path_var(std::string_view value, ShellKind shell,
                                                  bool windows);

  // The candidates of the command position: path commands (kind command,
  // source "path"), then built-ins (kind builtin, source "builtin"), all in
  // the default tier, nothing filtered or de-duplicated.
  [[nodiscard]] std::vector<Candidate> candidates() const;
};

// One history candidate, filled by the caller from the command history.
struct HistoryRecord {
  std::optional<std::int64_t> duration_ms{};    // not read by the engine
  std::optional<std::int64_t> started_at_ms{};  // Unix epoch milliseconds
  std::string command{};
  std::string cwd{};  // empty when the row has none
  std::optional<std::string> workspace_id{};
  std::optional<std::string> repo_root{};
  std::optional<std::int32_t> exit_code{};
  std::uint32_t count = 1;  // runs this record stands for

  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// The facts about the request's folder. The engine reads only `scripts`
// and `runtime_facts`; the other two serve the AI completion prompt.
struct CompletionContext {
  std::vector<HistoryRecord> history{};
  std::vector<std::pair<std::string, std::string>> scripts{};  // (name, command)
  std::vector<std::string> runtime_facts{};                    // docker images
  std::vector<std::string> vcs_facts{};                        // branch names

  // Append to the named list and hand the context back.
  [[nodiscard]] CompletionContext push_history(HistoryRecord record) &&;
  [[nodiscard]] CompletionContext push_script(std::pair<std::string, std::string> script) &&;
  [[nodiscard]] CompletionContext push_vcs_fact(std::string fact) &&;
  [[nodiscard]] CompletionContext push_runtime_fact(std::string fact) &&;
};

// What one engine call takes besides the engine and the request. `history`
// and `home` are borrowed: the caller keeps them alive for the call.
struct EngineContext {
  CompletionContext facts;
  std::span<const HistoryRecord> history{};
  std::optional<std::string_view> home{};

  // Replaces all four lists of `facts`; history and home stay.
  [[nodiscard]] EngineContext with_facts(CompletionContext new_facts) &&;
};

}  // namespace quorvane::completer
