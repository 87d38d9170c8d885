#pragma once
// The two workers of a session's output: the reader drains the
// pseudo-terminal into a bounded queue of chunks; the sender runs each chunk
// through the folder reports, the shadow terminal, the scrollback file and
// the command history, and sends the filtered bytes to the interface in
// batches. Both end by themselves when the shell's output ends; Exit is
// always the last record.
//
// An interface that reports what it has parsed and falls more than
// kMaxUnparsedBytes behind gets no more raw bytes: a CatchUp record says so,
// the shadow terminal holds the rows that scroll off meanwhile, and once the
// interface has parsed all it got, one Output brings it to the shadow
// terminal's state; raw bytes follow from there, unless more than
// kFloodBytes came meanwhile: then it is caught up again, and again, until
// the output slows down. Everything native still sees every byte.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/scrollback.hpp"
#include "app/session_manager.hpp"
#include "app/stream_records.hpp"
#include "bridge/channel.hpp"
#include "command_history/interceptor.hpp"
#include "db/database.hpp"
#include "pty/pty.hpp"
#include "pty/shadow_terminal.hpp"
#include "runtime/channel.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/semaphore.hpp"

namespace quorvane::commands::terminal {

// One read of the pseudo-terminal: as much as is there, up to this.
inline constexpr std::size_t kReadBytes = 16 * 1024;
// Chunks queued between reader and sender; a full queue makes the reader wait.
inline constexpr std::size_t kQueuedChunks = 64;
// A batch is sent once it holds this much, even while chunks keep coming.
inline constexpr std::size_t kBatchBytes = 128 * 1024;
// Sent but not yet parsed by the interface beyond which it is caught up
// instead: about what its emulator parses in 100 ms in the window (less
// for output of short lines, which cost it per line).
inline constexpr std::size_t kMaxUnparsedBytes = 256 * 1024;
// Output that came while the interface replayed a catch-up beyond which
// raw bytes would only put it behind again: it gets the next catch-up.
// Until the output pauses, this is also the bound after a catch-up.
inline constexpr std::size_t kFloodBytes = 64 * 1024;
// While the output floods, a catch-up follows the one before no sooner than
// this: the page draws the flooded pane a few times a second and keeps its
// frames for the other panes, instead of replaying catch-ups back to back.
inline constexpr std::chrono::milliseconds kFloodCatchUpEvery{200};
// A prompt's folder report while the interface is behind says the command
// has ended: after it, this long without output is a pause (the prompt's
// own text comes right after the report).
inline constexpr std::chrono::milliseconds kPromptWait{2};
// Output quiet for this long reaches the scrollback file, so that the newest
// output of an idle pane survives a crash.
inline constexpr std::chrono::milliseconds kScrollbackQuiet{500};
// Pause between the interface attaching and the first resize.
inline constexpr std::chrono::milliseconds kKickDelay{50};

using Chunk = std::vector<std::uint8_t>;
using ChunkQueue = runtime::BoundedChannel<Chunk>;

// Buffers of chunks the sender is done with, for the reader's next reads: a
// buffer made on one thread and freed on another is slow to make again (a
// third of the reader's time went to the allocator).
class ChunkPool {
 public:
  // A spare buffer, or an empty one when none is left.
  Chunk take() {
    std::lock_guard lk(m_);
    if (spare_.empty()) return {};
    Chunk c = std::move(spare_.back());
    spare_.pop_back();
    return c;
  }
  void give(Chunk c) {
    std::lock_guard lk(m_);
    if (spare_.size() < kSpare) spare_.push_back(std::move(c));
  }

 private:
  static constexpr std::size_t kSpare = 8;
  std::mutex m_;
  std::vector<Chunk> spare_;
};

struct ReaderArgs {
  runtime::OneShotReceiver<app::Signal> ready;
  std::shared_ptr<ChunkQueue> chunks;
  std::string pane_id;
  std::unique_ptr<pty::PtyReader> reader;
  runtime::TimedSemaphore::Permit permit;
  // The table, for the first resize: the pane's size by then, which a
  // resize that came before the attach may have changed.
  std::shared_ptr<app::SessionManager> sessions;
  std::chrono::milliseconds handshake_wait{10'000};
  std::shared_ptr<ChunkPool> pool = std::make_shared<ChunkPool>();
};

struct SenderArgs {
  std::shared_ptr<ChunkQueue> chunks;
  bridge::TypedChannel<app::TerminalEvent> channel;
  std::shared_ptr<runtime::Guarded<pty::ShadowTerminal>> term;
  std::optional<std::string> command;
  std::shared_ptr<pty::Pty> pty;
  std::string pane_id;
  std::shared_ptr<runtime::Guarded<app::HistoryWriter>> history;
  db::SharedDatabase db;
  std::shared_ptr<app::SessionManager> sessions;
  std::shared_ptr<command_history::CommandInterceptor> interceptor;
  // What the interface has parsed; null: it is never caught up.
  std::shared_ptr<app::OutputFlow> flow;
  // No chunk for this long: the output has paused.
  std::chrono::milliseconds pause = app::SessionOptions{}.output_pause;
  // Where the sender returns the chunks it is done with; null: nowhere.
  std::shared_ptr<ChunkPool> pool;
};

// Both block their thread until the output ends.
void pty_reader_loop(ReaderArgs args);
void output_sender_loop(SenderArgs args);

}  // namespace quorvane::commands::terminal
