#pragma once
// The terminal session commands: create, attach, input, resize, kill, list,
// scrollback, the shell in use, and leaving the program.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/stream_records.hpp"
#include "bridge/app.hpp"
#include "bridge/channel.hpp"
#include "bridge/managed_state.hpp"
#include "bridge/reply.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Waits up to the spawn-permit wait, starts the shell, records the session
// and starts its reader and sender; the pane id on success. Output flows
// once signal_channel_ready() has been called for the pane.
Result<std::string> create_session(std::string workspace_id, std::uint16_t cols, std::uint16_t rows,
                                   std::optional<std::string> cwd,
                                   std::optional<std::string> command,
                                   std::optional<std::map<std::string, std::string>> env_vars,
                                   bridge::TypedChannel<app::TerminalEvent> on_event,
                                   bridge::App app, bridge::Managed<app::AppState> state);

// Releases the pane's reader. Unknown or already signalled panes: logged.
Result<void> signal_channel_ready(std::string pane_id, bridge::Managed<app::AppState> state);

// Feeds the command history, then queues the bytes for the shell, in the
// order of the calls. Answered through `reply` once they are queued
// (pty::Pty::write): at once unless the pane holds a lot of unread input.
// A kill answers writes still waiting with the tombstone text.
Result<void> write_session(std::string pane_id, std::vector<std::uint8_t> data,
                           bridge::LateReply reply, bridge::Managed<app::AppState> state);

Result<void> resize_session(std::string pane_id, std::uint16_t cols, std::uint16_t rows,
                            bridge::Managed<app::AppState> state);

Result<void> kill_session(std::string pane_id, bridge::Managed<app::AppState> state);

// The interface has parsed `parsed` bytes of the pane's output in all and
// keeps `scrollback` rows: while it keeps up, raw output flows; once it
// falls behind, the sender catches it up from the shadow terminal.
Result<void> report_output_parsed(std::string pane_id, std::uint64_t parsed,
                                  std::uint32_t scrollback, bridge::Managed<app::AppState> state);

Result<std::vector<app::SessionListItem>> list_sessions(std::string workspace_id,
                                                        bridge::Managed<app::AppState> state);

Result<std::vector<std::uint8_t>> get_session_scrollback(std::string pane_id,
                                                         std::string workspace_id,
                                                         bridge::Managed<app::AppState> state);

Result<std::string> detect_shell();

void exit_app(bridge::App app);

}  // namespace quorvane::commands
