/*
 * Measures panes in two steps: the shells are looked up in the session table on the calling
 * thread, then a job on the blocking pool works from that copy and never touches the table. Typing
 * into a pane skips the pool and goes through the history to the shell. The commands at the end
 * only supply these functions with the application's state.
 */
#include "commands/process.hpp"

#include <exception>
#include <functional>
#include <utility>

#include "runtime/blocking.hpp"

namespace quorvane::commands {

using runtime::run_blocking;

Result<std::map<std::string, AggregateMetrics>> pane_metrics(
    const std::vector<std::string>& pane_ids, SessionPanes& panes,
    std::shared_ptr<process::ProcessMonitor> monitor) {
  const auto shells = panes.shells(pane_ids);
  return run_blocking<std::map<std::string, AggregateMetrics>>(
      [shells, monitor = std::move(monitor)]() -> Result<std::map<std::string, AggregateMetrics>> {
        std::vector<process::PaneRoot> roots;
        roots.reserve(shells.size());
        // The list may end up empty, yet collect still runs, so there is no early return here as
        // there is for ports.
        for (const auto& s : shells)
          if (!s.reaped) roots.emplace_back(s.pane_id, s.pid);
        auto measured = monitor->collect(roots);
        if (!measured) return measured;
        // Added after measuring, so that each reaped pane still has an entry. With a live and b
        // reaped, only a is measured and b gets a default record.
        for (const auto& s : shells)
          if (s.reaped) (*measured)[s.pane_id] = AggregateMetrics{};
        return measured;
      });
}

Result<std::map<std::string, std::vector<PortInfo>>> pane_ports(
    const std::vector<std::string>& pane_ids, SessionPanes& panes, const process::ProcFs& fs) {
  const auto shells = panes.shells(pane_ids);
  // The file-system view is captured by value, so the job does not depend on the caller's
  // reference.
  return run_blocking<std::map<std::string, std::vector<PortInfo>>>(
      [shells, fs]() -> Result<std::map<std::string, std::vector<PortInfo>>> {
        std::map<std::string, std::vector<PortInfo>> out;
        if (shells.empty()) return out;
        // One snapshot serves all the panes, so their ports come from the same reading.
        const process::PortSnapshot snapshot(fs);
        for (const auto& s : shells) {
          if (s.reaped) continue;
          auto ports = snapshot.listening_ports(s.pid);
          if (ports.empty()) continue;
          out[s.pane_id] = std::move(ports);  // a later occurrence replaces an earlier one
        }
        return out;
      });
}

Result<void> insert_text(std::string_view pane_id, std::string_view text, SessionPanes& panes,
                         command_history::CommandInterceptor* history) {
  // Whether typing is hidden is asked before the write, since the text itself may make the shell
  // change its echo. Without a history, the text is only written.
  if (history != nullptr) history->feed_input(pane_id, text, panes.typing(pane_id));
  return panes.write(pane_id, text);
}

Result<std::map<std::string, AggregateMetrics>> get_process_metrics(
    std::vector<std::string> pane_ids, bridge::Managed<app::AppState> state,
    bridge::Managed<process::ProcessMonitor> monitor) {
  // The temporary panes object lives until the call returns, which is enough because the job does
  // not use it.
  return pane_metrics(pane_ids, *session_panes(*state), monitor.shared());
}

Result<std::map<std::string, std::vector<PortInfo>>> get_detected_ports(
    std::vector<std::string> pane_ids, bridge::Managed<app::AppState> state) {
  return pane_ports(pane_ids, *session_panes(*state), process::ProcFs());
}

Result<void> insert_into_pane(std::string pane_id, std::string text,
                              bridge::Managed<app::AppState> state) {
  return insert_text(pane_id, text, *session_panes(*state), state->history.get());
}

}  // namespace quorvane::commands
