#pragma once
// Records of terminal sessions, the command history and the saved tabs.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.hpp"

namespace quorvane::commands {

// The shell family a command was recorded in.
enum class Shell { kPwsh, kCmd, kWsl, kBash, kOther };

// One recorded command.
struct CommandEntry {
  std::int64_t id = 0;
  std::string command;
  std::optional<std::string> cwd;
  std::optional<std::int32_t> exit_code;
  std::optional<std::int64_t> duration_ms;
  std::string workspace_id;
  std::string pane_id;
  Shell shell = Shell::kOther;
  std::string started_at;  // RFC 3339
};

// Where a history search looks; travels tagged by "kind".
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

// One tab as the interface saves it.
struct TabStateInput {
  std::string tab_id;
  std::string workspace_id;
  std::string name;
  std::int64_t tab_order = 0;
  std::string layout_json;
  bool is_active = false;
  std::string panes_json;
};

struct RestoredPane {
  std::string pane_id;
  std::optional<std::string> cwd;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct RestoredTab {
  std::string tab_id;
  std::string workspace_id;
  std::string name;
  std::int64_t tab_order = 0;
  std::string layout_json;
  std::string panes_json;
  bool is_active = false;
  std::vector<RestoredPane> panes;
};

struct RestoredState {
  std::vector<RestoredTab> tabs;
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Names<commands::Shell> {
  using S = commands::Shell;
  static constexpr std::string_view type_name = "Shell";
  static constexpr std::array<std::pair<S, std::string_view>, 5> names{{{S::kPwsh, "pwsh"},
                                                                        {S::kCmd, "cmd"},
                                                                        {S::kWsl, "wsl"},
                                                                        {S::kBash, "bash"},
                                                                        {S::kOther, "other"}}};
};

template <>
struct Record<commands::CommandEntry> {
  using T = commands::CommandEntry;
  static constexpr std::string_view name = "CommandEntry";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"command", &T::command},
                                            Field{"cwd", &T::cwd},
                                            Field{"exit_code", &T::exit_code},
                                            Field{"duration_ms", &T::duration_ms},
                                            Field{"workspace_id", &T::workspace_id},
                                            Field{"pane_id", &T::pane_id},
                                            Field{"shell", &T::shell},
                                            Field{"started_at", &T::started_at}};
};

// {"kind":"workspace","workspace_id":...}, {"kind":"directory","cwd":...}, {"kind":"global"}
template <>
struct Codec<commands::SearchScope> {
  static Result<commands::SearchScope> decode(const Value& v);
  static Value encode(const commands::SearchScope& scope);
};

template <>
struct Record<commands::TabStateInput> {
  using T = commands::TabStateInput;
  static constexpr std::string_view name = "TabStateInput";
  static constexpr auto fields = std::tuple{Field{"tab_id", &T::tab_id},
                                            Field{"workspace_id", &T::workspace_id},
                                            Field{"name", &T::name},
                                            Field{"tab_order", &T::tab_order},
                                            Field{"layout_json", &T::layout_json},
                                            Field{"is_active", &T::is_active},
                                            Field{"panes_json", &T::panes_json}};
};

template <>
struct Record<commands::RestoredPane> {
  using T = commands::RestoredPane;
  static constexpr std::string_view name = "RestoredPane";
  static constexpr auto fields = std::tuple{Field{"pane_id", &T::pane_id}, Field{"cwd", &T::cwd},
                                            Field{"cols", &T::cols}, Field{"rows", &T::rows}};
};

template <>
struct Record<commands::RestoredTab> {
  using T = commands::RestoredTab;
  static constexpr std::string_view name = "RestoredTab";
  static constexpr auto fields = std::tuple{Field{"tab_id", &T::tab_id},
                                            Field{"workspace_id", &T::workspace_id},
                                            Field{"name", &T::name},
                                            Field{"tab_order", &T::tab_order},
                                            Field{"layout_json", &T::layout_json},
                                            Field{"panes_json", &T::panes_json},
                                            Field{"is_active", &T::is_active},
                                            Field{"panes", &T::panes}};
};

template <>
struct Record<commands::RestoredState> {
  using T = commands::RestoredState;
  static constexpr std::string_view name = "RestoredState";
  static constexpr auto fields = std::tuple{Field{"tabs", &T::tabs}};
};

}  // namespace quorvane::json
