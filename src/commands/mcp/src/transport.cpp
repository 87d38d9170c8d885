// JSON-RPC over a server's standard streams, and its error-output ring.

#include <poll.h>

#include <array>

#include "commands/mcp_runtime.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands::mcp {
namespace {

spdlog::logger& logger() { return log::get(kLogTarget); }

// How long an answer waits for a request line being written.
constexpr std::chrono::milliseconds kAnswerLockWait{1000};

std::string id_of(std::string_view server_id) { return std::string(server_id); }

// One write of at most kMaxAnswerBytes into a pipe with room for it cannot
// block; without room the answer is dropped.
void answer(StdinPipe& input, std::string_view line) {
  std::unique_lock lk(input.m, std::defer_lock);
  if (line.empty() || !lk.try_lock_for(kAnswerLockWait) || !input.fd.valid()) return;
  pollfd p{input.fd.get(), POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
  (void)process::write_all(input.fd.get(), line);
}

void deliver(const std::string& server_id, PendingMap& pending, StdinPipe& input,
             std::string_view line) {
  ReplyLine reply = read_reply_line(line);
  switch (reply.kind) {
    case ReplyLine::Kind::kMalformed:
      // The reader's message may quote the line, which may hold a key.
      if (logger().should_log(spdlog::level::err))
        logger().error("[mcp] server={} malformed_response={}", server_id,
                       log_preview(json::redacted(reply.text)));
      return;
    case ReplyLine::Kind::kNoId:
      return;
    case ReplyLine::Kind::kServerRequest:
      answer(input, reply.text);
      return;
    case ReplyLine::Kind::kBadId:
      if (logger().should_log(spdlog::level::err))
        logger().error("[mcp] server={} invalid_response_id", server_id);
      return;
    case ReplyLine::Kind::kReply:
      break;
  }
  std::lock_guard lk(pending.m);
  auto it = pending.slots.find(reply.id);
  if (it == pending.slots.end()) return;
  auto slot = std::move(it->second);
  pending.slots.erase(it);
  (void)slot.send(std::move(reply.value));
}

}  // namespace

std::string now_text() { return runtime::format_rfc3339(runtime::utc_now(), runtime::UtcSuffix::kOffset); }

void StderrRing::push(std::string line) {
  std::lock_guard lk(m_);
  if (lines_.size() >= kStderrRingLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::pair<std::size_t, std::vector<std::string>> StderrRing::snapshot() const {
  std::lock_guard lk(m_);
  const std::size_t n = std::min(lines_.size(), kStderrPreviewLines);
  return {lines_.size(), std::vector<std::string>(lines_.end() - static_cast<std::ptrdiff_t>(n),
                                                  lines_.end())};
}

std::vector<std::string> StderrRing::lines() const {
  std::lock_guard lk(m_);
  return {lines_.begin(), lines_.end()};
}

Result<Json> send_mcp_request(app::McpServerRuntime& entry, std::string_view server_id,
                              std::string_view method, const Json& params,
                              std::chrono::milliseconds timeout) {
  if (!entry.stdin_pipe) return fail("MCP server '" + id_of(server_id) + "' is not running.");
  if (!entry.pending) return fail("MCP server '" + id_of(server_id) + "' is missing response state.");
  const std::uint64_t id = ++entry.next_id;
  const std::string m(method);
  auto line = request_line(id, method, params);
  if (!line) return fail("Failed to serialize MCP " + m + " request: " + line.error().text);

  auto [sender, receiver] = runtime::make_oneshot<Json>();
  {
    std::lock_guard lk(entry.pending->m);
    entry.pending->slots.insert_or_assign(id, std::move(sender));
  }
  const auto forget = [&] {
    std::lock_guard lk(entry.pending->m);
    entry.pending->slots.erase(id);
  };
  {
    std::lock_guard lk(entry.stdin_pipe->m);
    // The line is written in one piece; a pipe has no buffer of ours to
    // flush, so the write and its line feed are one step here.
    if (auto written = process::write_all(entry.stdin_pipe->fd.get(), *line); !written) {
      forget();
      return fail("Failed to write MCP " + m + " request: " + written.error().text);
    }
  }
  const auto sent = std::chrono::steady_clock::now();
  Json value;
  switch (receiver.recv_for(timeout, value)) {
    case runtime::RecvStatus::kValue: {
      if (logger().should_log(spdlog::level::info)) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - sent)
                            .count();
        logger().info("[mcp] server={} method={} id={} duration_ms={}", server_id, method, id, ms);
      }
      return value;
    }
    case runtime::RecvStatus::kTimeout:
      forget();
      return fail("MCP method " + m + " timed out after " + std::to_string(timeout.count()) + "ms");
    default:
      forget();
      return fail("MCP method " + m + " response channel closed");
  }
}

Result<void> send_mcp_notification(app::McpServerRuntime& entry, std::string_view method) {
  if (!entry.stdin_pipe) return fail("MCP server is not running.");
  std::lock_guard lk(entry.stdin_pipe->m);
  return process::write_all(entry.stdin_pipe->fd.get(), notification_line(method));
}

void mcp_stdout_reader(std::string server_id, process::UniqueFd out,
                       std::shared_ptr<PendingMap> pending, std::shared_ptr<StdinPipe> input) {
  LineSplitter splitter(kMaxReplyLineBytes);
  const auto on_line = [&](std::string_view line, bool cut) {
    if (cut) {
      if (logger().should_log(spdlog::level::err))
        logger().error("[mcp] server={} malformed_response={}", server_id,
                       "line longer than " + std::to_string(kMaxReplyLineBytes) + " bytes");
      return;
    }
    deliver(server_id, *pending, *input, line);
  };
  std::array<char, kReadBufferBytes> buffer{};
  for (;;) {
    auto n = process::read_some(out.get(), buffer);
    if (!n || *n == 0) break;
    splitter.feed(std::string_view(buffer.data(), *n), on_line);
  }
  splitter.finish(on_line);
}

void mcp_stderr_reader(std::string, process::UniqueFd err,
                       std::shared_ptr<StderrRing> ring, std::weak_ptr<process::PipedChild> child,
                       process::UniqueFd exit_watch) {
  LineSplitter splitter(kMaxStderrLineBytes);
  const auto on_line = [&](std::string_view bytes, bool) {
    // Kept even when not UTF-8: a server's stray byte must not stop the
    // reading, or its next write would fail on a closed pipe.
    ring->push(runtime::lossy_utf8(bytes));
  };
  const auto reap = [&] {
    if (auto c = child.lock()) c->reap_if_exited();
  };
  std::array<char, kReadBufferBytes> buffer{};
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{err.get(), POLLIN, 0}, pollfd{exit_watch.get(), POLLIN, 0}};
    const nfds_t count = exit_watch.valid() ? 2 : 1;
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && fds[1].revents != 0) {
      reap();
      exit_watch.reset();
    }
    if (fds[0].revents == 0) continue;
    auto n = process::read_some(err.get(), buffer);
    if (!n || *n == 0) break;
    splitter.feed(std::string_view(buffer.data(), *n), on_line);
  }
  splitter.finish(on_line);
  // Error output can close a moment before the process ends: wait for the
  // exit itself, so a server that ended on its own is reaped, not left a zombie.
  if (exit_watch.valid()) {
    pollfd p{exit_watch.get(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  reap();
}

}  // namespace quorvane::commands::mcp
