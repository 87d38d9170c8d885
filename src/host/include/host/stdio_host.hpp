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
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/app.hpp"
#include "bridge/dispatcher.hpp"

namespace quorvane::host {

inline constexpr std::size_t kMaxLineBytes = 16u * 1024 * 1024;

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

  // Serves requests from `in_fd` until end of input, then waits until every
  // call it took has been answered. Returns the process exit status.
  int serve(int in_fd, bridge::Dispatcher& dispatcher);

  // Handles one request line (without its line break).
  void handle_line(std::string_view line, bridge::Dispatcher& dispatcher);

 private:
  void refuse(const std::string& id_json, std::string_view why);

  std::shared_ptr<LineWriter> out_;
  std::mutex pending_m_;
  std::condition_variable pending_cv_;
  std::size_t pending_ = 0;
};

}  // namespace quorvane::host
