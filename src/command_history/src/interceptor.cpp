#include "command_history/interceptor.hpp"

#include <algorithm>
#include <array>

#include "log/log.hpp"

namespace quorvane::command_history {
namespace {

// The first word of a command names the program; shells that run another
// system's shell switch the pane's family until "exit" or "logout".
bool enters_wsl(std::string_view command) {
  std::string_view word = command.substr(0, command.find_first_of(" \t\n\r\v\f"));
  while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
  while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
  if (word.ends_with(".exe")) word.remove_suffix(4);
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 5> kWsl{"wsl", "ubuntu", "debian", "kali",
                                                        "opensuse"};
  for (auto w : kWsl)
    if (lower == w) return true;
  return false;
}

}  // namespace

CommandInterceptor::CommandInterceptor(std::shared_ptr<HistoryConnection> connection, bool enabled,
                                       Clock clock)
    : enabled_(enabled), connection_(std::move(connection)), clock_(clock) {}

void CommandInterceptor::register_pane(std::string workspace_id, std::string pane_id, Shell shell,
                                       std::optional<std::string> cwd) {
  auto panes = panes_.lock();
  if (!panes) return;
  PaneHistoryState state{std::move(workspace_id), pane_id, std::move(cwd), shell, shell, {}, {}, {},
                         PaneParser(clock_)};
  (*panes)->insert_or_assign(std::move(pane_id), std::move(state));
}

void CommandInterceptor::remove_pane(std::string_view pane_id) {
  auto panes = panes_.lock();
  if (!panes) return;
  if (auto it = (*panes)->find(std::string(pane_id)); it != (*panes)->end()) (*panes)->erase(it);
}

void CommandInterceptor::set_pane_cwd(std::string_view pane_id, std::string cwd) {
  auto panes = panes_.lock();
  if (!panes) return;
  if (auto it = (*panes)->find(std::string(pane_id)); it != (*panes)->end())
    it->second.cwd = std::move(cwd);
}

std::optional<Shell> CommandInterceptor::pane_shell(std::string_view pane_id) {
  auto panes = panes_.lock();
  if (!panes) return std::nullopt;
  auto it = (*panes)->find(std::string(pane_id));
  if (it == (*panes)->end()) return std::nullopt;
  return it->second.shell;
}

void CommandInterceptor::set_pane_width(std::string_view pane_id, std::uint16_t cols) {
  auto panes = panes_.lock();
  if (!panes) return;
  if (auto it = (*panes)->find(std::string(pane_id)); it != (*panes)->end())
    it->second.parser.cols = std::max<std::uint16_t>(cols, 1);
}

void CommandInterceptor::feed_input(std::string_view pane_id, std::string_view bytes, Typing typing) {
  if (!enabled_.load()) return;
  std::vector<CaptureEvent> events;
  {
    auto panes = panes_.lock();
    if (!panes) return;
    auto it = (*panes)->find(std::string(pane_id));
    if (it == (*panes)->end()) return;
    events = track_input_line(it->second.parser, bytes, typing);
  }
  commit(pane_id, std::move(events));
}

void CommandInterceptor::feed_output(std::string_view pane_id, std::string_view bytes) {
  if (!enabled_.load()) return;
  std::vector<CaptureEvent> events;
  {
    auto panes = panes_.lock();
    if (!panes) return;
    auto it = (*panes)->find(std::string(pane_id));
    if (it == (*panes)->end()) return;
    events = parse_shell_marks(it->second.parser, bytes);
  }
  commit(pane_id, std::move(events));
}

void CommandInterceptor::commit(std::string_view pane_id, std::vector<CaptureEvent> events) {
  if (events.empty() || !connection_) return;
  for (const auto& event : events) {
    if (const auto* s = std::get_if<Started>(&event))
      commit_started(pane_id, *s);
    else
      commit_finished(pane_id, std::get<Finished>(event));
  }
}

void CommandInterceptor::commit_started(std::string_view pane_id, const Started& started) {
  if (is_sensitive_command(started.raw)) return;
  std::string workspace_id, pane;
  std::optional<std::string> cwd;
  Shell shell;
  {
    auto panes = panes_.lock();
    if (!panes) return;
    auto it = (*panes)->find(std::string(pane_id));
    if (it == (*panes)->end()) return;
    auto& p = it->second;
    // The same command reported by both parsers (typed line, then C mark).
    if (p.pending_id && p.pending_command == started.command) return;
    workspace_id = p.workspace_id;
    pane = p.pane_id;
    cwd = p.cwd;
    shell = p.shell;
  }
  Result<std::int64_t> id = fail("");
  {
    auto db = connection_->lock();
    if (!db || !**db) return;
    id = (**db)->insert_command(started.command, cwd, workspace_id, pane, shell, started.at);
  }
  if (!id) return;  // no row, no pending command
  auto panes = panes_.lock();
  if (!panes) return;
  auto it = (*panes)->find(std::string(pane_id));
  if (it == (*panes)->end()) return;
  auto& p = it->second;
  p.pending_id = *id;
  p.pending_started_at = started.at;
  p.pending_command = started.command;
  if (p.shell != p.base_shell && (started.command == "exit" || started.command == "logout")) {
    p.shell = p.base_shell;
  } else if (enters_wsl(started.command)) {
    p.shell = Shell::kWsl;
  }
}

void CommandInterceptor::commit_finished(std::string_view pane_id, const Finished& finished) {
  std::optional<std::int64_t> id;
  std::optional<runtime::UtcTime> started_at;
  {
    auto panes = panes_.lock();
    if (!panes) return;
    auto it = (*panes)->find(std::string(pane_id));
    if (it == (*panes)->end()) return;
    id = std::exchange(it->second.pending_id, std::nullopt);
    started_at = std::exchange(it->second.pending_started_at, std::nullopt);
    it->second.pending_command.reset();
  }
  if (!id || !started_at) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(finished.at - *started_at).count();
  const std::int64_t duration = elapsed > 0 ? elapsed : 0;
  auto db = connection_->lock();
  if (!db || !**db) return;
  auto done = (**db)->finalize_command(*id, finished.exit_code, duration);
  if (!done)
    log::get("quorvane_lib::command_history::interceptor")
        .warn("command_history: finalize failed: {}", done.error().text);
}

}  // namespace quorvane::command_history
