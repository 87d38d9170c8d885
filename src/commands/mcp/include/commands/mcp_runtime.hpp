#pragma once
// The started MCP servers: one McpServerRuntime per server id in the
// AppState table `mcp_runtimes`, the transport that sends requests through
// an entry, and the two reader threads of each server process.
//
// Lock order: the table lock may be held while an entry's ring, pending-map
// or standard-input lock is taken, never the reverse. The readers take only
// their own ring or pending-map lock, so a reply is delivered while a
// request holds the table.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/mcp_wire.hpp"
#include "process/child.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands::mcp {

inline constexpr std::size_t kStderrRingLines = 1000;
inline constexpr std::size_t kStderrPreviewLines = 50;

// A server's error-output lines, oldest first, at most kStderrRingLines.
class StderrRing {
 public:
  void push(std::string line);
  // The line count and the newest kStderrPreviewLines lines, oldest first.
  [[nodiscard]] std::pair<std::size_t, std::vector<std::string>> snapshot() const;
  [[nodiscard]] std::vector<std::string> lines() const;

 private:
  mutable std::mutex m_;
  std::deque<std::string> lines_;
};

// The requests waiting for a reply, by request id.
struct PendingMap {
  std::mutex m;
  std::unordered_map<std::uint64_t, runtime::OneShotSender<Json>> slots;
};

struct StdinPipe {
  std::timed_mutex m;
  process::UniqueFd fd;
};

}  // namespace quorvane::commands::mcp

namespace quorvane::app {

// One started server. Status texts are "starting", "running", "error" and
// "stopped". The shared parts are also held by the readers and by a request
// under way; the child ends when its last holder lets go.
class McpServerRuntime {
 public:
  std::string status;
  std::string updated_at;
  std::optional<std::string> last_error;
  std::optional<std::uint32_t> pid;
  std::shared_ptr<commands::mcp::StderrRing> stderr_ring =
      std::make_shared<commands::mcp::StderrRing>();
  std::shared_ptr<process::PipedChild> child;
  std::shared_ptr<commands::mcp::StdinPipe> stdin_pipe;
  std::shared_ptr<commands::mcp::PendingMap> pending;
  std::uint64_t next_id = 0;  // the last id used; the first request carries 1
};

}  // namespace quorvane::app

namespace quorvane::commands::mcp {

// Now, in the client's RFC 3339 form ("+00:00").
[[nodiscard]] std::string now_text();

// Sends one request through `entry` and waits up to `timeout` for its
// reply. The caller holds the table lock for the whole call. Fails with
// "MCP server '{id}' is not running.", the write, frame and flush errors,
// "MCP method {method} timed out after {ms}ms" or "... response channel
// closed". Takes a request id even when it then fails.
[[nodiscard]] Result<Json> send_mcp_request(app::McpServerRuntime& entry, std::string_view server_id,
                                            std::string_view method, const Json& params,
                                            std::chrono::milliseconds timeout);

// Writes a notification line through `entry`; its write error, if any.
[[nodiscard]] Result<void> send_mcp_notification(app::McpServerRuntime& entry,
                                                 std::string_view method);

// Reads reply lines from `out` until it ends, delivering each reply to the
// request that waits for its id. The server's own requests are answered
// through `input` (see server_request_answer), but only when the answer can
// be written at once: a server that does not read its input never stalls
// this reader. Runs on the calling thread.
void mcp_stdout_reader(std::string server_id, process::UniqueFd out,
                       std::shared_ptr<PendingMap> pending, std::shared_ptr<StdinPipe> input);

// Reads error-output lines from `err` into `ring` until it ends; they are
// kept there, not logged (a chatty server would flood the log). When the
// child's exit watch fires, ends what the child left in its group and reaps
// it, so an exited server leaves no zombie. Runs on the calling thread.
void mcp_stderr_reader(std::string server_id, process::UniqueFd err,
                       std::shared_ptr<StderrRing> ring, std::weak_ptr<process::PipedChild> child,
                       process::UniqueFd exit_watch);

}  // namespace quorvane::commands::mcp
