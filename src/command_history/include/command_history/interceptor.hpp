#pragma once
// CommandInterceptor: turns what passes through each registered pane into
// rows of the command history. Output is scanned for command marks and
// screen modes, input for the typed line; each captured start inserts a
// row, each finish completes it with exit code and duration. Commands that
// look like they carry a secret are never recorded.
//
// One instance is shared by the whole program. Its three locks (pane map,
// switch, connection) are never held together. No operation reports a
// failure: failures end in the log at most.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_history/parser.hpp"
#include "command_history/records.hpp"
#include "command_history/store.hpp"
#include "runtime/guarded.hpp"

namespace quorvane::command_history {

struct PaneHistoryState {
  std::string workspace_id;
  std::string pane_id;
  std::optional<std::string> cwd;
  Shell shell = Shell::kOther;
  Shell base_shell = Shell::kOther;
  std::optional<std::int64_t> pending_id;
  std::optional<std::string> pending_command;
  std::optional<runtime::UtcTime> pending_started_at;
  PaneParser parser;
};

class CommandInterceptor {
 public:
  // `connection` may be null when the store failed to open: capture goes on
  // and nothing is written.
  CommandInterceptor(std::shared_ptr<HistoryConnection> connection, bool enabled, Clock clock = {});

  // A fresh state for the pane, replacing any earlier one.
  void register_pane(std::string workspace_id, std::string pane_id, Shell shell, std::optional<std::string> cwd);
  // Forgets the pane; a pending row stays uncompleted in the store.
  void remove_pane(std::string_view pane_id);
  void set_pane_cwd(std::string_view pane_id, std::string cwd);
  [[nodiscard]] std::optional<Shell> pane_shell(std::string_view pane_id);
  void set_enabled(bool enabled) { enabled_.store(enabled); }
  [[nodiscard]] bool enabled() const { return enabled_.load(); }

  // The pane's width in columns, where its shell's echoed line wraps.
  void set_pane_width(std::string_view pane_id, std::uint16_t cols);

  // Bytes sent to the shell. While the terminal hides them nothing is tracked.
  void feed_input(std::string_view pane_id, std::string_view bytes, Typing typing = Typing::kShown);
  // Bytes printed by the shell, escape sequences included.
  void feed_output(std::string_view pane_id, std::string_view bytes);

  [[nodiscard]] const std::shared_ptr<HistoryConnection>& connection() const { return connection_; }

 private:
  void commit(std::string_view pane_id, std::vector<CaptureEvent> events);
  void commit_started(std::string_view pane_id, const Started& started);
  void commit_finished(std::string_view pane_id, const Finished& finished);

  using PaneMap = std::unordered_map<std::string, PaneHistoryState>;
  runtime::Guarded<PaneMap> panes_;
  std::atomic<bool> enabled_;
  std::shared_ptr<HistoryConnection> connection_;
  Clock clock_;
};

}  // namespace quorvane::command_history
