#pragma once
// The headless host: the native side without a window, speaking the bridge
// protocol as JSON lines.
//
// In, one request a line:   {"id":1,"cmd":"ping","args":{}}
// Out, one line each:       {"id":1,"ok":"pong"}  or  {"id":1,"err":"..."}
//                           {"channel":N,"index":I,"message":...}
//                           {"channel":N,"end":true,"count":C}
//                           {"event":NAME,"payload":...}
// A channel argument is written {"__channel":N}, N chosen by the caller.
// A bad line gets an error line ("id" null when it has none) and the host
// keeps serving; a line over kMaxLineBytes is refused without being held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/app.hpp"
#include "bridge/dispatcher.hpp"

namespace quorvane::host {

inline constexpr std::size_t kMaxLineBytes = 16u * 1024 * 1024;
// How long the host waits at the end of its input for the calls it took.
inline constexpr std::chrono::milliseconds kExitWait{3000};
// The answer of a call still running when that wait ends.
inline constexpr std::string_view kEndedText = "the host ended before the call finished";

// Writes whole lines to a descriptor; lines from different threads never mix.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  void write_line(std::string line);

 private:
  std::mutex m_;
  int fd_;
};

class HostShell : public bridge::Shell {
 public:
  explicit HostShell(std::shared_ptr<LineWriter> out, std::function<void()> restart = {})
      : out_(std::move(out)), restart_(std::move(restart)) {}

  Result<void> channel_message(std::uint32_t channel, std::uint64_t index,
                               std::string json_text) override;
  void channel_end(std::uint32_t channel, std::uint64_t count) override;
  void emit(std::string_view event, std::string payload_json) override;
  // Runs the ending, then ends the process with `code`; every line
  // written so far is out.
  void exit(int code) override;
  // Runs the ending, then the restart given at construction; without one,
  // or when it returns, the host ends with code 0.
  void restart() override;

  // What exit and restart run first: ends the processes the program started.
  // Set once, before any command can call exit or restart.
  void set_ending(std::function<void()> ending) { ending_ = std::move(ending); }

 private:
  std::shared_ptr<LineWriter> out_;
  std::function<void()> restart_;
  std::function<void()> ending_;
};

class Host {
 public:
  explicit Host(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}

  // Serves requests from `in_fd` until end of input, then waits up to
  // kExitWait for every call it took to be answered; the calls still running
  // then are answered with kEndedText (their own answers are dropped).
  // Returns the process exit status.
  int serve(int in_fd, bridge::Dispatcher& dispatcher);

  // Handles one request line (without its line break).
  void handle_line(std::string_view line, bridge::Dispatcher& dispatcher);

 private:
  void refuse(const std::string& id_json, std::string_view why);

  std::shared_ptr<LineWriter> out_;
  std::mutex pending_m_;
  std::condition_variable pending_cv_;
  std::uint64_t next_seq_ = 0;
  std::map<std::uint64_t, std::string> pending_;  // call number -> its id as JSON
  std::size_t writing_ = 0;                       // answers taken off pending_ and being written
};

}  // namespace quorvane::host
