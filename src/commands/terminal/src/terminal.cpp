/*
 * Starts shell sessions and carries out the interface's later calls on them, each looked up by
 * pane id. create_session joins two threads by a chunk queue: one reads the pseudo-terminal, the
 * other passes the output on. The reader first waits for a one-shot signal, whose sending end is
 * kept in channel_ready until signal_channel_ready fires it or kill_session drops it. Create,
 * resize and kill go to the session manager first and reach the command history or the database
 * only once it has succeeded.
 */
#include "commands/terminal.hpp"

#include <utility>

#include "app/analytics.hpp"
#include "command_history/interceptor.hpp"
#include "command_history/records.hpp"
#include "log/log.hpp"
#include "output_pipeline.hpp"
#include "pty/shell.hpp"
#include "runtime/pools.hpp"
#include "runtime/task_pool.hpp"
#include "runtime/time.hpp"

namespace quorvane::commands {
namespace {

auto& logger() { return log::get("quorvane_lib::commands::terminal"); }

std::string exit_code_text(const std::optional<std::int32_t>& code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

// Consent is read from the database, so without one nothing is reported.
void report_spawn_failure(const bridge::Managed<app::AppState>& state, const char* reason) {
  if (!state->db) return;
  auto consent = app::telemetry_consent(*state->db);
  app::capture(consent.enabled, std::move(consent.distinct_id), "pty_spawn_failed",
               nlohmann::json{{"reason_code", reason}});
}

}  // namespace

Result<std::string> create_session(std::string workspace_id, std::uint16_t cols, std::uint16_t rows,
                                   std::optional<std::string> cwd,
                                   std::optional<std::string> command,
                                   std::optional<std::map<std::string, std::string>> env_vars,
                                   bridge::TypedChannel<app::TerminalEvent> on_event,
                                   bridge::App /*app*/, bridge::Managed<app::AppState> state) {
  auto& sessions = state->sessions;
  // Held beyond this call: the permit moves into the reader's arguments, and pty_reader_loop
  // releases it when the interface attaches. The limit therefore counts panes that were started
  // but not yet attached, not running shells.
  auto permit = state->spawn_semaphore->acquire_for(sessions->options().spawn_wait);
  if (!permit) {
    report_spawn_failure(state, "spawn_limit");
    return fail("Timed out waiting for spawn permit (max 3 concurrent spawns)");
  }

  auto created = sessions->create_session(workspace_id, cols, rows, cwd, env_vars);
  if (!created) {
    report_spawn_failure(state, "spawn_error");
    return tl::unexpected(created.error());
  }
  app::Session session = std::move(*created);
  // A copy, because the session itself is moved into the table below while the id is still needed
  // for the failure path and the result.
  const std::string pane_id = session.pane_id;
  logger().info("[terminal] pane={} created cols={} rows={}", pane_id, session.cols, session.rows);

  // A failure here is only logged: the shell already runs, and the session works without its row.
  // The folder comes from the session because the cwd argument may be absent.
  if (state->db) {
    if (auto db = state->db->lock(); db) {
      db::TerminalSessionRow row{pane_id,      workspace_id, session.cwd,
                                 session.cols, session.rows, session.started_at,
                                 std::nullopt, std::nullopt, 1};
      if (auto ok = (**db).upsert_terminal_session(row); !ok)
        logger().error("[create_session] Failed to persist session to DB: {}",
                       ok.error().display());
    }
  }

  // Done before the workers start, because the sender feeds this pane's output to the history
  // under the same id.
  if (state->history) {
    state->history->register_pane(
        workspace_id, pane_id, command_history::shell_from_path(pty::default_shell()), session.cwd);
    state->history->set_pane_width(pane_id, session.cols);
  }

  auto reader = session.pty->take_reader();
  if (!reader) return fail("Failed to take PTY reader");

  // The sending end must be in the map before the pane id is returned, since signal_channel_ready
  // looks it up by that id.
  auto [ready_tx, ready_rx] = runtime::make_oneshot<app::Signal>();
  if (auto ready = state->channel_ready.lock(); ready)
    (**ready).insert_or_assign(pane_id, std::move(ready_tx));

  // With 64 chunks of at most 16 KiB each, up to 1 MiB of output can queue before the reader has
  // to wait.
  auto chunks = std::make_shared<terminal::ChunkQueue>(terminal::kQueuedChunks);
  terminal::ReaderArgs r{std::move(ready_rx),
                         chunks,
                         pane_id,
                         std::move(reader),
                         std::move(*permit),
                         sessions,
                         sessions->options().handshake_wait};
  // Built while `r` is still whole: both workers share r.pool, so buffers the sender gives back
  // serve the reader's next reads.
  terminal::SenderArgs s{chunks,          std::move(on_event),
                         session.term,    std::move(command),
                         session.pty,     pane_id,
                         session.history, state->db,
                         sessions,        state->history,
                         session.flow,    sessions->options().output_pause,
                         r.pool};
  // std::function needs copyable callables; the workers own their arguments.
  auto rp = std::make_shared<terminal::ReaderArgs>(std::move(r));
  auto sp = std::make_shared<terminal::SenderArgs>(std::move(s));
  // Threads of their own: both live as long as the shell, which would hold
  // a pool's worker for good.
  const bool started =
      runtime::start_thread([sp] { terminal::output_sender_loop(std::move(*sp)); }) &&
      runtime::start_thread([rp] { terminal::pty_reader_loop(std::move(*rp)); });
  // Inserted even when a thread failed to start, because the kill below finds the pane by its id.
  // On the normal path the reader needs the table only after the ready signal, which the interface
  // can send only once it has the id.
  sessions->insert(std::move(session));
  if (!started) {
    // The worker that runs ends with the output; the kill ends the rest.
    chunks->close();
    logger().error("[terminal] pane={} no thread for its workers", pane_id);
    (void)kill_session(pane_id, state);
    return fail("PTY error: no thread is available for the session");
  }
  return pane_id;
}

Result<void> signal_channel_ready(std::string pane_id, bridge::Managed<app::AppState> state) {
  std::optional<runtime::OneShotSender<app::Signal>> sender;
  if (auto ready = state->channel_ready.lock(); ready) {
    if (auto it = (**ready).find(pane_id); it != (**ready).end()) {
      // Moved out and erased under one lock, so of two calls for the same pane only the first gets
      // the sender. The signal itself is sent after the lock is released.
      sender.emplace(std::move(it->second));
      (**ready).erase(it);
    }
  }
  if (sender) {
    (void)sender->send(app::Signal{});
  } else {
    logger().error("[signal_ready] pane={} no sender found", pane_id);
  }
  return {};
}

Result<void> write_session(std::string pane_id, std::vector<std::uint8_t> data,
                           bridge::LateReply later, bridge::Managed<app::AppState> state) {
  // The turn is taken first, so the history and the shell both see the
  // input in call order.
  auto turn = state->sessions->input_turn(pane_id);
  // The history is fed even when no turn was given. That input counts as hidden, as does input
  // typed while the pseudo-terminal hides it, such as at a password prompt.
  if (state->history) {
    const auto typing = !turn || turn->pty().input_hidden() ? command_history::Typing::kHidden
                                                            : command_history::Typing::kShown;
    state->history->feed_input(pane_id, {reinterpret_cast<const char*>(data.data()), data.size()},
                               typing);
  }
  // Up to here a failure is this function's return value. Once the reply has been taken, the
  // outcome goes through it alone, and the function returns success even when the write failed.
  if (!turn) return tl::unexpected(turn.error());
  // Answered once the bytes are queued, which may be after this returns:
  // the pane's next call does not wait for it.
  auto reply = std::make_shared<bridge::Reply>(later.take());
  // The callback may outlive this call, so it holds the reply and the pane id by value.
  const auto answer = [reply, pane_id](const pty::PtyResult<void>& done) {
    if (done) return reply->ok(nullptr);
    // Ended input: the pane was killed while the write waited.
    if (done.error().kind == pty::PtyError::Kind::kIo && done.error().text == pty::kInputEnded)
      return reply->error("Session has been killed (tombstoned): " + pane_id);
    reply->error("PTY error: " + done.error().message());
  };
  // A write refused at once reports through its return value; the same callback turns that into
  // the reply.
  if (auto queued = turn->pty().write(data, answer); !queued) answer(queued);
  return {};
}

Result<void> resize_session(std::string pane_id, std::uint16_t cols, std::uint16_t rows,
                            bridge::Managed<app::AppState> state) {
  logger().debug("[terminal] pane={} resize cols={} rows={}", pane_id, cols, rows);
  auto resized = state->sessions->resize_session(pane_id, cols, rows);
  // Only after a successful resize, so the history's width stays that of the pane.
  if (resized && state->history) state->history->set_pane_width(pane_id, cols);
  return resized;
}

Result<void> report_output_parsed(std::string pane_id, std::uint64_t parsed,
                                  std::uint32_t scrollback, bridge::Managed<app::AppState> state) {
  // `parsed` is a running total, because the sender compares the flow's count with all the bytes
  // it has sent. With 300 KiB sent and 40 KiB parsed, the interface is 260 KiB behind, over the
  // 256 KiB limit, and raw output stops.
  return state->sessions->report_parsed(pane_id, parsed, scrollback);
}

Result<void> kill_session(std::string pane_id, bridge::Managed<app::AppState> state) {
  // Two layers: an error means the kill failed, and history and database stay untouched. Otherwise
  // the value is an optional exit code, which may be empty and is passed on to the database as it
  // is.
  auto code = state->sessions->kill_session(pane_id);
  if (!code) return tl::unexpected(code.error());
  logger().debug("[terminal] pane={} killed exit_code={}", pane_id, exit_code_text(*code));
  // A killed pane is never attached: dropping its ready signal lets a
  // reader still waiting for it end now and give its permit back.
  if (auto ready = state->channel_ready.lock(); ready) (**ready).erase(pane_id);
  if (state->history) state->history->remove_pane(pane_id);
  if (state->db) {
    if (auto db = state->db->lock(); db) {
      if (auto ok = (**db).mark_session_ended(pane_id, *code); !ok)
        logger().error("[kill_session] Failed to update session in DB: {}", ok.error().display());
    }
  }
  return {};
}

Result<std::vector<app::SessionListItem>> list_sessions(std::string workspace_id,
                                                        bridge::Managed<app::AppState> state) {
  return state->sessions->list(workspace_id);
}

Result<std::vector<std::uint8_t>> get_session_scrollback(std::string pane_id,
                                                         std::string workspace_id,
                                                         bridge::Managed<app::AppState> state) {
  // Checked before the file is read, so a killed pane gets an error even if its scrollback is
  // still on disk.
  if (auto ok = state->sessions->check_not_tombstoned(pane_id); !ok)
    return tl::unexpected(ok.error());
  return app::read_scrollback(state->sessions->history_dir(), workspace_id, pane_id);
}

// The same call gives create_session the shell it names to the command history.
Result<std::string> detect_shell() { return pty::default_shell(); }

void exit_app(bridge::App app) { app.exit(0); }

}  // namespace quorvane::commands
