#pragma once
// Outbox: what the native side owes the page (channel messages, channel
// ends, broadcast events), packed into binary frames that the page fetches
// in batches from the bridge's pull address.
//
// Frame: five little-endian u32 (kind, channel, index low, index high,
// payload length) and the payload. An Output record of a terminal channel
// travels as its raw bytes (kind kBytes) so the page gets a byte array
// without parsing a JSON list of numbers; every other message travels as its
// JSON text (kMessage). An event's payload is the JSON text ["name",payload].
//
// Writers may call from any thread; frames of one channel keep their order.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::shell {

enum class FrameKind : std::uint32_t { kMessage = 1, kBytes = 2, kEnd = 3, kEvent = 4 };

inline constexpr std::size_t kFrameHeaderBytes = 20;

// A stalled page must not make us hold terminal output without end: past
// this many bytes a writer waits for the page to catch up. A few batches of
// a busy session; more only costs memory, as the page reads no faster.
inline constexpr std::size_t kMaxPendingBytes = 8u * 1024 * 1024;
// How long a writer waits for room before the message is dropped.
inline constexpr std::chrono::milliseconds kMaxRoomWait{10000};

// The bytes of {"type":"Output","data":[n,...]} written in its compact
// form, appended to `out`; false (and `out` unchanged) for anything else.
bool output_record_bytes(std::string_view json_text, std::string& out);

void append_frame(std::string& out, FrameKind kind, std::uint32_t channel, std::uint64_t index,
                  std::string_view payload);

class Outbox {
 public:
  // `wake` runs (on the writer's thread) when frames become pending after a
  // take(); it must only schedule the hand-over, never call take() itself.
  explicit Outbox(std::function<void()> wake, std::size_t max_pending = kMaxPendingBytes,
                  std::chrono::milliseconds max_wait = kMaxRoomWait)
      : wake_(std::move(wake)), max_pending_(max_pending), max_wait_(max_wait) {}

  // Blocks while the outbox is over its limit, up to max_wait; then fails
  // with "the interface is not reading channel N" and drops the message.
  Result<void> message(std::uint32_t channel, std::uint64_t index, std::string_view json_text);
  void end(std::uint32_t channel, std::uint64_t count);
  void event(std::string_view name, std::string_view payload_json);

  // Everything pending, in order; empty when nothing is.
  std::string take();
  // Whole frames from the front, in order, at most `max_bytes` together;
  // a first frame larger than that comes alone.
  std::string take(std::size_t max_bytes);
  [[nodiscard]] bool empty() const;

 private:
  void push(std::string frames, std::unique_lock<std::mutex>& lk);

  std::function<void()> wake_;
  std::size_t max_pending_;
  std::chrono::milliseconds max_wait_;
  mutable std::mutex m_;
  std::condition_variable room_;
  std::string pending_;
  bool woken_ = false;
};

}  // namespace quorvane::shell
