#pragma once
// Commands on the processes of terminal panes: CPU and memory of each pane's
// process tree, the TCP ports it listens on, and typing a text into a pane.
//
// The pane table belongs to the terminal sessions; these commands see it
// through SessionPanes.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "command_history/interceptor.hpp"
#include "commands/process_types.hpp"
#include "process/metrics.hpp"
#include "process/ports.hpp"
#include "process/proc_fs.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// The shell of one pane as the session table holds it.
struct PaneShell {
  std::string pane_id;
  std::uint32_t pid = 0;
  // The shell has ended and been reaped, so its pid may already belong to
  // an unrelated process: it is measured as an empty tree and has no ports.
  bool reaped = false;
};

// The session table as these commands use it.
class SessionPanes {
 public:
  virtual ~SessionPanes() = default;
  // Under one hold of the table's lock: for each id, in order, that the
  // table holds with a shell pid (killed panes included, tombstones not
  // consulted), its shell. Ids listed twice come twice.
  [[nodiscard]] virtual std::vector<PaneShell> shells(const std::vector<std::string>& pane_ids) = 0;
  // Whether the pane's terminal hides what is typed; kHidden when it cannot tell.
  [[nodiscard]] virtual command_history::Typing typing(std::string_view pane_id) = 0;
  // The session manager's write to the pane's shell, under the table's
  // lock; fails with the session error's text ("Unknown session: " + id,
  // "Session has been killed (tombstoned): " + id, "PTY error: " ...).
  [[nodiscard]] virtual Result<void> write(std::string_view pane_id, std::string_view bytes) = 0;
};

// The panes of `state`'s session table. No session manager is registered
// yet, so no pane is known.
[[nodiscard]] std::shared_ptr<SessionPanes> session_panes(app::AppState& state);

// Metrics of the chosen panes' trees, measured in one job on the blocking
// pool with the monitor's table locked; the job refreshes the table even
// when no pane is chosen. Fails with "poisoned lock: another task failed
// inside" once a measurement failed inside the lock, or with the text of a
// failed job.
[[nodiscard]] Result<std::map<std::string, AggregateMetrics>> pane_metrics(
    const std::vector<std::string>& pane_ids, SessionPanes& panes,
    std::shared_ptr<process::ProcessMonitor> monitor);

// The listening ports of the chosen panes' trees, read on the blocking pool
// from `fs`; panes without a port are left out. Fails only with the text of
// a failed job.
[[nodiscard]] Result<std::map<std::string, std::vector<PortInfo>>> pane_ports(
    const std::vector<std::string>& pane_ids, SessionPanes& panes, const process::ProcFs& fs);

// Feeds `text` to the history as typed into the pane (even when the write
// fails), then writes it to the shell unchanged.
[[nodiscard]] Result<void> insert_text(std::string_view pane_id, std::string_view text,
                                       SessionPanes& panes,
                                       command_history::CommandInterceptor* history);

// The commands.
Result<std::map<std::string, AggregateMetrics>> get_process_metrics(
    std::vector<std::string> pane_ids, bridge::Managed<app::AppState> state,
    bridge::Managed<process::ProcessMonitor> monitor);
Result<std::map<std::string, std::vector<PortInfo>>> get_detected_ports(
    std::vector<std::string> pane_ids, bridge::Managed<app::AppState> state);
Result<void> insert_into_pane(std::string pane_id, std::string text,
                              bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
