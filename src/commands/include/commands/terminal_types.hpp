/*
 * Carries terminal tabs in two directions: TabStateInput is a tab on its way to being saved,
 * RestoredState the set of tabs handed back. A restored tab has the seven saved values and, in
 * addition, a list of panes with their directories and sizes. Records of the command history are
 * taken over from their own library, and the Record specialisations below cover just the tab
 * types.
 */
#pragma once
// Records of terminal sessions, the command history and the saved tabs.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "command_history/records.hpp"
#include "json/json.hpp"

namespace quorvane::commands {

// The command history's records are its own.
using command_history::CommandEntry;
using command_history::SearchScope;
using command_history::Shell;

// One tab as the interface saves it.
struct TabStateInput {
  std::string tab_id;
  std::string workspace_id;
  std::string name;
  // Signed, so the type itself admits negative positions, and nothing here keeps two tabs from
  // sharing one.
  std::int64_t tab_order = 0;
  std::string layout_json;
  // Held per tab; the type does not ensure that exactly one tab of a set is active.
  bool is_active = false;
  std::string panes_json;
};

struct RestoredPane {
  std::string pane_id;
  std::optional<std::string> cwd;
  // Sixteen bits hold at most 65535 columns or rows. The initial 0 is a placeholder until a size
  // is filled in.
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// The members after layout_json stand in another order than in TabStateInput: panes_json comes
// before is_active here. Copy between the two by name, not by position.
struct RestoredTab {
  std::string tab_id;
  std::string workspace_id;
  std::string name;
  std::int64_t tab_order = 0;
  std::string layout_json;
  std::string panes_json;
  bool is_active = false;
  // Stands beside the text in panes_json, and nothing in the type ties the two together; code that
  // changes one has to keep the other in step.
  std::vector<RestoredPane> panes;
};

struct RestoredState {
  std::vector<RestoredTab> tabs;
};

}  // namespace quorvane::commands

namespace quorvane::json {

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
  // The list is wrapped in an object under "tabs", so a reader must expect an object and not a
  // top-level array, even when there are no tabs.
  static constexpr auto fields = std::tuple{Field{"tabs", &T::tabs}};
};

}  // namespace quorvane::json
