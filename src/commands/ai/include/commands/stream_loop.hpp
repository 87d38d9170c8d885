#pragma once
// Streaming HTTP requests on one libcurl multi loop: one thread drives the
// transfers of every running stream and only moves bytes; each stream's
// reader runs on the thread that waits for that stream, so one stream's work
// never holds up the others. A reader that falls behind pauses its own
// transfer instead of queueing without bound. Cancelling wakes the loop at
// once (curl_multi_wakeup), not at the next chunk; every stream has an idle
// limit.

#include <chrono>
#include <memory>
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
  // The trusted certificates; empty for the system's. Only tests name one.
  std::string ca_file;
};

// The reader of one stream's body. Its calls come from the thread in
// StreamTicket::wait(), one at a time, in order; only a 2xx body reaches it.
class StreamReader {
 public:
  virtual ~StreamReader() = default;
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
  long status = 0;         // the final response's status once the head is in
  std::string error;       // the HTTP client's text for kFailed
};

// One running stream: cancel() from any thread, wait() on the thread that
// reads it.
class StreamTicket {
 public:
  // What the loop thread and the waiting thread share.
  struct Shared;

  StreamTicket(std::shared_ptr<Shared> shared, std::shared_ptr<StreamReader> reader);

  // Ends the transfer at once; its reader is called no more. No effect once
  // the stream has ended.
  void cancel();
  // True once cancel() was called: a reader looks before each event.
  [[nodiscard]] bool cancelled() const;
  // Hands the body to the reader on this thread as it arrives, and returns
  // once the stream has ended and everything received before its end has
  // been read (unless the reader stopped or the stream was cancelled).
  StreamOutcome wait();

 private:
  StreamOutcome read_body();

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<StreamReader> reader_;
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
