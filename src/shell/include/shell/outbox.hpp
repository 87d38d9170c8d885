#pragma once
// Outbox: what the native side owes the page (channel messages, channel
// ends, broadcast events), packed into binary frames that the page fetches
// in batches from the bridge's pull address.
//
// Frame: five little-endian u32 (kind, channel, index low, index high,
// payload length) and the payload. An Output record of a terminal channel
// travels as its raw bytes (kind kBytes) so the page gets a byte array
// without a JSON list of numbers on either side; every other message travels
// as its JSON text (kMessage). An event's payload is the JSON text ["name",payload].
//
// Writers may call from any thread; frames of one channel keep their order.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace quorvane::shell {

enum class FrameKind : std::uint32_t { kMessage = 1, kBytes = 2, kEnd = 3, kEvent = 4 };

inline constexpr std::size_t kFrameHeaderBytes = 20;

// A stalled page must not make us hold terminal output without end: past
// this many bytes a writer waits for the page to catch up, which holds the
// session's reader and so the program writing into the terminal. A few
// batches of a busy session; more only costs memory, as the page reads no
// faster.
inline constexpr std::size_t kMaxPendingBytes = 8u * 1024 * 1024;
// A writer held this long means the page has fallen behind; said once until
// it catches up.
inline constexpr std::chrono::milliseconds kBehindAfter{2000};

void append_frame(std::string& out, FrameKind kind, std::uint32_t channel, std::uint64_t index,
                  std::string_view payload);

class Outbox {
 public:
  // `wake` runs (on the writer's thread) when frames become pending after a
  // take(); it must only schedule the hand-over, never call take() itself.
  // `behind` runs (on a writer's thread) once a writer has waited
  // `behind_after` for room, and not again until the page has caught up.
  explicit Outbox(std::function<void()> wake, std::size_t max_pending = kMaxPendingBytes,
                  std::function<void(std::uint32_t channel)> behind = {},
                  std::chrono::milliseconds behind_after = kBehindAfter)
      : wake_(std::move(wake)),
        behind_(std::move(behind)),
        max_pending_(max_pending),
        behind_after_(behind_after) {}

  // While the outbox is over its limit these wait for the page, however
  // long it takes: nothing is dropped. With `may_wait` false (a caller on
  // the thread that takes) the message goes over the limit instead.
  void message(std::uint32_t channel, std::uint64_t index, std::string_view json_text,
               bool may_wait = true);
  // A terminal output record, as its bytes.
  void output(std::uint32_t channel, std::uint64_t index, std::span<const std::uint8_t> bytes,
              bool may_wait = true);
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
  void wait_for_room(std::uint32_t channel, std::unique_lock<std::mutex>& lk);

  std::function<void()> wake_;
  std::function<void(std::uint32_t)> behind_;
  std::size_t max_pending_;
  std::chrono::milliseconds behind_after_;
  mutable std::mutex m_;
  std::condition_variable room_;
  std::string pending_;
  bool woken_ = false;
  bool behind_said_ = false;
};

}  // namespace quorvane::shell
