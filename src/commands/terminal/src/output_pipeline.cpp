#include "output_pipeline.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>

#include "log/log.hpp"
#include "pty/ansi_filter.hpp"
#include "pty/osc_cwd.hpp"
#include "runtime/pools.hpp"

namespace quorvane::commands::terminal {
namespace {

auto& logger() { return log::get("quorvane_lib::commands::terminal"); }

std::string_view as_text(const Chunk& chunk) {
  return {reinterpret_cast<const char*>(chunk.data()), chunk.size()};
}

// What the sender keeps between chunks.
struct SenderState {
  bool shell_ready = false;
  pty::AnsiFilter filter;
  std::vector<std::uint8_t> batch;
  // Bytes sent to the interface in all, and whether raw bytes are held
  // back until it has parsed them.
  std::uint64_t sent = 0;
  bool behind = false;
  std::vector<std::uint8_t> unsent;  // filtered while behind, then dropped
  std::uint64_t unsent_total = 0;    // since raw bytes stopped or the last catch-up
  // Raw bytes resumed after a catch-up and the output has not paused since.
  bool just_caught_up = false;
  // Where the last catch-up ends in the output sent, until the interface
  // has parsed that far, and the size it was drawn for.
  std::uint64_t catch_up_end = 0;
  pty::PtySize catch_up_size;
  // A catch-up has been sent and the output has not paused since; when it
  // had been handed over.
  bool flooding = false;
  std::chrono::steady_clock::time_point caught_up_at;
  // A prompt came while behind: a short pause will do.
  bool prompted = false;
  // Output went to the scrollback writer since it last wrote its buffer.
  bool unflushed = false;
  std::chrono::steady_clock::time_point last_chunk;
};

// Why the sender looks whether a catch-up is due.
enum class Moment { kChunk, kPause, kEnd };

// Where the bytes stop being whole UTF-8 characters: the page's emulator
// loses a character split between two writes, so an unfinished one at the
// end waits for the next batch (at most three bytes).
std::size_t whole_characters(const std::vector<std::uint8_t>& bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
    const std::uint8_t b = bytes[n - back];
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

// Sends the batch but an unfinished character at its end; at the end of
// the output, all of it.
void send_batch(SenderArgs& a, SenderState& st, bool last = false) {
  const std::size_t whole = last ? st.batch.size() : whole_characters(st.batch);
  if (whole == 0) return;
  std::vector<std::uint8_t> batch;
  batch.reserve(kBatchBytes);
  batch.assign(st.batch.begin() + static_cast<std::ptrdiff_t>(whole), st.batch.end());
  batch.swap(st.batch);
  batch.resize(whole);
  st.sent += batch.size();
  (void)a.channel.raw().send_output(std::move(batch));
}

// Holds the rows that scroll off from now on and tells the interface to
// wait for a catch-up.
bool start_holding(SenderArgs& a, SenderState& st) {
  if (auto term = a.term->lock(); term) {
    (**term).hold_scrolled_rows(a.flow->scrollback.load(std::memory_order_relaxed));
  } else {
    return false;  // without the shadow terminal there is nothing to catch up from
  }
  st.unsent_total = 0;
  (void)a.channel.send(app::TerminalEvent{app::TerminalEvent::CatchUp{}});
  return true;
}

// Before `chunk` reaches the shadow terminal: whether sending it would
// leave the interface too far behind; then raw bytes stop here.
void check_behind(SenderArgs& a, SenderState& st, const Chunk& chunk) {
  if (st.behind || !a.flow || !a.flow->reporting.load(std::memory_order_acquire)) return;
  const std::uint64_t parsed = a.flow->parsed.load(std::memory_order_relaxed);
  const std::uint64_t ahead = st.sent + st.batch.size() + chunk.size();
  if (ahead <= parsed + (st.just_caught_up ? kFloodBytes : kMaxUnparsedBytes)) return;
  if (!st.batch.empty()) send_batch(a, st);
  if (!start_holding(a, st)) return;
  st.batch.clear();  // the catch-up draws that character
  st.behind = true;
  logger().debug("[terminal] pane={} interface behind by {} bytes: catching up", a.pane_id,
                 ahead - parsed);
}

// Once the interface has parsed all it got (or at the end, when no more
// output comes), sends the shadow terminal's state at a point where it has
// read whole sequences only, so the raw bytes after it continue it. While
// the output floods, the interface stays on catch-ups, paced; a pause in the
// output brings the next at once.
void maybe_catch_up(SenderArgs& a, SenderState& st, Moment moment) {
  if (!st.behind) return;
  const bool last = moment == Moment::kEnd;
  const auto now = std::chrono::steady_clock::now();
  if (moment == Moment::kChunk && st.flooding && now - st.caught_up_at < kFloodCatchUpEvery) return;
  if (!last && a.flow->parsed.load(std::memory_order_relaxed) < st.sent) return;
  if (!last && st.filter.held_bytes() != 0) return;
  std::string bytes;
  if (auto term = a.term->lock(); term) {
    if (!last && !(**term).at_rest()) return;
    bytes = (**term).catch_up();
    st.catch_up_size = (**term).size();
    (**term).hold_scrolled_rows(0);
  }
  st.sent += bytes.size();
  st.catch_up_end = st.sent;
  (void)a.channel.raw().send_output(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  st.behind = !last && st.unsent_total > kFloodBytes && start_holding(a, st);
  st.just_caught_up = !st.behind;
  st.flooding = true;
  st.prompted = false;
  st.caught_up_at = std::chrono::steady_clock::now();
}

// A resize before the interface has replayed the last catch-up would leave
// that drawn for the old size: a fresh one follows at the new size.
void check_resized(SenderArgs& a, SenderState& st) {
  if (st.behind || st.catch_up_end == 0) return;
  if (a.flow->parsed.load(std::memory_order_relaxed) >= st.catch_up_end) {
    st.catch_up_end = 0;
    return;
  }
  pty::PtySize size;
  if (auto term = a.term->lock(); term) {
    size = (**term).size();
  } else {
    return;
  }
  if (size == st.catch_up_size) return;
  st.catch_up_end = 0;
  if (!st.batch.empty()) send_batch(a, st);
  st.behind = start_holding(a, st);
  if (st.behind) st.batch.clear();
}

// Where the chunk's first folder report begins.
std::size_t report_start(std::string_view text) {
  return std::min({text.find("\x1b]7;"), text.find("\x1b]9;9;"), text.size()});
}

// Whether the chunk brought a folder report, which a prompt begins with.
bool process_output_chunk(SenderArgs& a, SenderState& st, const Chunk& chunk) {
  std::optional<std::string> folder;
  if (auto cwd = pty::scan_cwd_reports(chunk); cwd && pty::is_plausible_cwd(*cwd)) {
    folder = *cwd;
    (void)a.channel.send(app::TerminalEvent{app::TerminalEvent::CwdChanged{*cwd}});
    if (a.db) {
      if (auto db = a.db->lock(); db) (void)(**db).update_session_cwd(a.pane_id, *cwd);
    }
    if (a.sessions) {
      if (!runtime::task_pool()->spawn([sessions = a.sessions, pane = a.pane_id, cwd = *cwd] {
            sessions->set_cwd(pane, cwd);
          }))
        logger().error("[terminal] pane={} folder not recorded: no thread is available", a.pane_id);
    }
  }

  bool became_ready = false;
  if (auto term = a.term->lock(); term) {
    // A resize rewraps the rows the interface keeps in its scrollback.
    if (a.flow) (**term).keep_scrollback(a.flow->scrollback.load(std::memory_order_relaxed));
    (**term).feed(chunk);
    const pty::PtySize size = (**term).size();
    st.filter.set_screen(size.rows, size.cols);
    if (!st.shell_ready && (**term).title_seen()) {
      st.shell_ready = true;
      became_ready = true;
    }
  }
  if (became_ready) {
    (void)a.channel.send(app::TerminalEvent{app::TerminalEvent::ShellReady{}});
    logger().debug("[terminal] pane={} shell ready", a.pane_id);
    if (a.command) {
      // Queued: a long command never holds up the output it echoes.
      std::string line = *a.command + "\n";
      auto written =
          a.pty->write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
      if (!written)
        logger().error("[sender] Failed to write preset command for {}: {}", a.pane_id,
                       written.error().message());
    }
  }

  if (a.history) {
    if (auto w = a.history->lock(); w) {
      if (auto ok = (**w).append(chunk); !ok)
        logger().error("[sender] History write error for {}: {}", a.pane_id, ok.error().text);
    }
  }

  if (a.interceptor) {
    // A marked shell prints a command's start and the next prompt's folder
    // report in one chunk after a quick `cd`: the command ran in the folder
    // before the report.
    const std::string_view text = as_text(chunk);
    const std::size_t at = folder ? report_start(text) : text.size();
    a.interceptor->feed_output(a.pane_id, text.substr(0, at));
    if (folder) a.interceptor->set_pane_cwd(a.pane_id, *folder);
    if (at < text.size()) a.interceptor->feed_output(a.pane_id, text.substr(at));
  }
  return folder.has_value();
}

// Once the output has been quiet for kScrollbackQuiet, what the scrollback
// writer buffers goes to the file.
void flush_when_quiet(SenderArgs& a, SenderState& st) {
  if (!st.unflushed || !a.history) return;
  if (std::chrono::steady_clock::now() - st.last_chunk < kScrollbackQuiet) return;
  st.unflushed = false;
  if (auto w = a.history->lock(); w) {
    if (auto ok = (**w).flush(); !ok)
      logger().error("[sender] History write error for {}: {}", a.pane_id, ok.error().text);
  }
}

void handle(SenderArgs& a, SenderState& st, const Chunk& chunk) {
  st.unflushed = true;
  check_resized(a, st);
  check_behind(a, st, chunk);
  const bool prompt = process_output_chunk(a, st, chunk);
  if (st.behind) {
    st.unsent.clear();
    st.filter.feed_into(chunk, st.unsent);
    st.unsent_total += st.unsent.size();
    st.prompted = st.prompted || prompt;
    maybe_catch_up(a, st, Moment::kChunk);
  } else {
    st.filter.feed_into(chunk, st.batch);
  }
}

}  // namespace

void pty_reader_loop(ReaderArgs a) {
  app::Signal signal;
  switch (a.ready.recv_for(a.handshake_wait, signal)) {
    case runtime::RecvStatus::kValue:
      logger().debug("[terminal] pane={} frontend attached", a.pane_id);
      a.permit.release();
      break;
    case runtime::RecvStatus::kTimeout:
      logger().error("[terminal] pane={} handshake failed: Timeout", a.pane_id);
      a.chunks->close();
      return;
    case runtime::RecvStatus::kClosed:
      logger().error("[terminal] pane={} handshake failed: Disconnected", a.pane_id);
      a.chunks->close();
      return;
  }

  std::this_thread::sleep_for(kKickDelay);
  if (a.sessions && a.sessions->repeat_size(a.pane_id))
    logger().debug("[terminal] pane={} redraw resize sent", a.pane_id);
  a.sessions.reset();

  logger().debug("[terminal] pane={} reader loop starting", a.pane_id);
  std::uint64_t reads = 0;
  std::uint64_t total = 0;
  for (;;) {
    // Read straight into the chunk that is handed over.
    Chunk chunk = a.pool ? a.pool->take() : Chunk{};
    chunk.resize(kReadBytes);
    auto n = a.reader->read(chunk);
    if (!n) {
      logger().error("[terminal] pane={} read error after {} reads: {}", a.pane_id, reads,
                     n.error().message());
      break;
    }
    if (*n == 0) {
      logger().debug("[terminal] pane={} reader got EOF after {} reads ({} bytes)", a.pane_id,
                     reads, total);
      break;
    }
    ++reads;
    total += *n;
    if (reads <= 3)
      logger().debug("[terminal] pane={} read #{}: {} bytes (total {})", a.pane_id, reads, *n,
                     total);
    chunk.resize(*n);
    if (!a.chunks->send(std::move(chunk))) {
      logger().debug("[terminal] pane={} channel send failed after {} reads", a.pane_id, reads);
      break;
    }
  }
  logger().debug("[terminal] pane={} PTY closed (total: {} reads, {} bytes)", a.pane_id, reads,
                 total);
  a.reader.reset();
  a.chunks->close();
}

void output_sender_loop(SenderArgs a) {
  SenderState st;
  st.batch.reserve(kBatchBytes);
  Chunk chunk;
  for (;;) {
    const auto got = a.chunks->recv_for(st.behind && st.prompted ? kPromptWait : a.pause, chunk);
    if (got == runtime::RecvStatus::kTimeout) {
      st.just_caught_up = false;
      st.flooding = false;
      check_resized(a, st);
      maybe_catch_up(a, st, Moment::kPause);
      flush_when_quiet(a, st);
      continue;
    }
    if (got == runtime::RecvStatus::kClosed) break;
    handle(a, st, chunk);
    if (a.pool) a.pool->give(std::move(chunk));
    for (;;) {
      if (st.batch.size() >= kBatchBytes) {
        send_batch(a, st);
        break;
      }
      // Take what is already queued without waiting.
      if (a.chunks->try_recv(chunk) != runtime::RecvStatus::kValue) {
        if (!st.batch.empty()) send_batch(a, st);
        break;
      }
      handle(a, st, chunk);
      if (a.pool) a.pool->give(std::move(chunk));
    }
    // Once for what came at once: the clock is a system call on some machines.
    st.last_chunk = std::chrono::steady_clock::now();
  }

  if (!st.behind && !st.batch.empty()) send_batch(a, st, true);
  maybe_catch_up(a, st, Moment::kEnd);

  // An exit status that cannot be read is not reported as success.
  std::int32_t code = -1;
  if (auto status = a.pty->wait(); status) {
    code = static_cast<std::int32_t>(*status);
  } else {
    logger().error("[terminal] pane={} exit status unavailable: {}", a.pane_id,
                   status.error().message());
  }
  if (a.interceptor) a.interceptor->remove_pane(a.pane_id);
  (void)a.channel.send(app::TerminalEvent{app::TerminalEvent::Exit{code}});
  logger().debug("[terminal] pane={} exited code={}", a.pane_id, code);
}

}  // namespace quorvane::commands::terminal
