#pragma once
// Streaming HTTP requests on one libcurl multi loop: one thread drives every
// running stream, and the reader of each stream runs on that thread as the
// bytes arrive. Cancelling wakes the loop at once (curl_multi_wakeup), not
// at the next chunk; every stream has an idle limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/chat_requests.hpp"

namespace quorvane::commands {

inline constexpr std::chrono::seconds kStreamConnectLimit{15};
// A stream that sends nothing for this long, head or body, has failed. Long
// enough for a model that thinks before it answers; servers that stream send
// keep-alive events well within it.
inline constexpr std::chrono::seconds kStreamIdleLimit{300};

struct StreamRequest {
  std::string url;
  HttpHeaders headers;
  std::string body;
  std::chrono::milliseconds idle_limit = kStreamIdleLimit;
};

// The reader of one stream. Its calls come from the loop thread, one at a
// time, in order.
class StreamReader {
 public:
  virtual ~StreamReader() = default;
  // The response head arrived. False: stop without reading the body.
  virtual bool on_head(long status) = 0;
  // One piece of the body. False: stop reading.
  virtual bool on_chunk(std::string_view bytes) = 0;
};

enum class StreamEnd {
  kBodyEnded,  // the server finished the body
  kStopped,    // the reader asked to stop
  kCancelled,  // cancel() was called
  kFailed,     // no connection, a broken transfer, or the idle limit
};

struct StreamOutcome {
  StreamEnd end = StreamEnd::kFailed;
  bool head_seen = false;  // false: the failure came before any response
  std::string error;       // the HTTP client's text for kFailed
};

// One running stream: cancel() from any thread, wait() for its end.
class StreamTicket {
 public:
  // Ends the transfer at once; its reader is called no more. No effect once
  // the stream has ended.
  void cancel();
  // True once cancel() was called: a reader looks before each event.
  [[nodiscard]] bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Blocks until the stream has ended.
  StreamOutcome wait();

 private:
  friend class StreamLoop;
  void finish(StreamOutcome outcome);

  std::atomic<bool> cancelled_{false};
  class StreamLoop* loop_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<StreamOutcome> outcome_;
};

class StreamLoop {
 public:
  // The process's loop; its thread starts with the first stream.
  static StreamLoop& shared();

  // Starts `request` as a POST. Redirects are not followed, TLS peers are
  // verified, only http and https are spoken.
  std::shared_ptr<StreamTicket> start(StreamRequest request, std::shared_ptr<StreamReader> reader);

  // Wakes the loop thread (a cancel, a new stream).
  void wake();

  struct Impl;

 private:
  StreamLoop();
  Impl* impl_;
};

}  // namespace quorvane::commands
