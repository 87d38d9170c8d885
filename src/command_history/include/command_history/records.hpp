#pragma once
// The values every part of the command history shares: the shell family a
// command was recorded with, a recorded command, and a search's scope.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.hpp"
#include "runtime/time.hpp"

namespace quorvane::command_history {

enum class Shell { kPwsh, kCmd, kWsl, kBash, kOther };

// The family of a shell executable's name or path. The whole text counts,
// folders included, after Unicode lower-casing.
Shell shell_from_path(std::string_view path);

std::string_view shell_text(Shell shell);
// The stored text back to a family: anything unknown is kOther.
Shell shell_from_text(std::string_view text);

struct CommandEntry {
  std::int64_t id = 0;
  std::string command;
  std::optional<std::string> cwd;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int64_t> duration_ms;
  std::string workspace_id;
  std::string pane_id;
  Shell shell = Shell::kOther;
  runtime::UtcTime started_at{};
};

struct SearchScope {
  struct Workspace {
    std::string workspace_id;
  };
  struct Directory {
    std::string cwd;
  };
  struct Global {};
  std::variant<Workspace, Directory, Global> value;
};

}  // namespace quorvane::command_history

namespace quorvane::json {

template <>
struct Names<command_history::Shell> {
  using S = command_history::Shell;
  static constexpr std::string_view type_name = "Shell";
  static constexpr std::array<std::pair<S, std::string_view>, 5> names{
      {{S::kPwsh, "pwsh"}, {S::kCmd, "cmd"}, {S::kWsl, "wsl"}, {S::kBash, "bash"}, {S::kOther, "other"}}};
};

template <>
struct Codec<runtime::UtcTime> {
  static Result<runtime::UtcTime> decode(const Value& v);
  static Value encode(const runtime::UtcTime& t) { return runtime::format_rfc3339(t); }
};

template <>
struct Record<command_history::CommandEntry> {
  using T = command_history::CommandEntry;
  static constexpr std::string_view name = "CommandEntry";
  static constexpr auto fields = std::tuple{
      Field{"id", &T::id},           Field{"command", &T::command},
      Field{"cwd", &T::cwd},         Field{"exit_code", &T::exit_code},
      Field{"duration_ms", &T::duration_ms}, Field{"workspace_id", &T::workspace_id},
      Field{"pane_id", &T::pane_id}, Field{"shell", &T::shell},
      Field{"started_at", &T::started_at}};
};

// Tagged by "kind"; keys of other variants are ignored. An array holding the
// kind and then the variant's fields is accepted too.
template <>
struct Codec<command_history::SearchScope> {
  static Result<command_history::SearchScope> decode(const Value& v);
  static Value encode(const command_history::SearchScope& s);
};

}  // namespace quorvane::json
