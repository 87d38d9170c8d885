/*
 * Plays a scripted HTTP answer to each client, one thread per connection. The acceptor thread
 * starts a `serve` thread, which reads one request, records it, copies the current script and
 * plays the steps in order until one fails or the server stops. Because the script is copied when
 * the request arrives, a test has to set it before the client sends. Requests, script and gate
 * counts are shared under `m_`, and `cv_` wakes both waiting tests and connections held at a gate.
 */
#pragma once
// An HTTP/1.1 server on 127.0.0.1 that replays a scripted answer: a head,
// body pieces sent as chunks, pauses, a gate the test opens, the final chunk
// or a dropped connection, or raw bytes without any head. Records every
// request as received, and notices when the client goes away.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_port.hpp"

namespace quorvane::testing {

class FakeSseServer {
 public:
  struct Step {
    // `kRaw` bytes go out exactly as given, while `kChunk` bytes get chunk framing added when they
    // are sent.
    enum Kind { kHead, kChunk, kRaw, kPause, kGate, kEnd, kDrop } kind;
    std::string bytes;
    int ms = 0;
  };
  static Step head(int status, std::string reason = "OK",
                   std::string content_type = "text/event-stream") {
    // The head announces a chunked body, so what follows has to be `chunk` steps closed by `end`.
    // A `raw` step after it must bring its own framing.
    return {Step::kHead,
            "HTTP/1.1 " + std::to_string(status) + " " + reason +
                "\r\nContent-Type: " + content_type +
                "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
            0};
  }
  static Step chunk(std::string bytes) { return {Step::kChunk, std::move(bytes), 0}; }
  static Step raw(std::string bytes) { return {Step::kRaw, std::move(bytes), 0}; }
  static Step pause(int ms) { return {Step::kPause, {}, ms}; }
  static Step gate() { return {Step::kGate, {}, 0}; }
  static Step end() { return {Step::kEnd, {}, 0}; }
  static Step drop() { return {Step::kDrop, {}, 0}; }

  struct Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::string body;
    [[nodiscard]] std::string header(std::string_view name) const {
      // The sizes are compared first, which bounds the case-blind comparison and lets `name` be a
      // view without a terminating null. The first match wins, and a missing header gives an empty
      // string.
      for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.c_str(), name.data(), k.size()) == 0) return v;
      return {};
    }
  };

  FakeSseServer() {
    // Room for many connections at once: dropped SYNs wait a second.
    listen_fd_ = hold_loopback_port(0, 64);
    port_ = port_of(listen_fd_);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  FakeSseServer(const FakeSseServer&) = delete;
  FakeSseServer& operator=(const FakeSseServer&) = delete;
  ~FakeSseServer() {
    // Set before `release()`, so a connection woken at a gate sees it right after that step and
    // leaves the script, even if more gates follow.
    stopping_ = true;
    release();
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    // The acceptor is joined first because it appends to `connections_`; after that the list can
    // be walked without the lock.
    acceptor_.join();
    for (auto& t : connections_) t.join();
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void script(std::vector<Step> steps) {
    std::lock_guard lk(m_);
    script_ = std::move(steps);
  }
  // Opens the next gate of every connection.
  void release() {
    std::lock_guard lk(m_);
    ++gates_opened_;
    cv_.notify_all();
  }
  [[nodiscard]] std::vector<Request> requests() {
    std::lock_guard lk(m_);
    return requests_;
  }
  // Waits until a client closed its connection at a shut gate (true), or `limit` passed.
  bool wait_client_closed(std::chrono::milliseconds limit) {
    std::unique_lock lk(m_);
    // The count is never reset, so once one client has left at a gate, later calls return true at
    // once.
    return cv_.wait_for(lk, limit, [&] { return clients_closed_ > 0; });
  }
  bool wait_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] { return requests_.size() >= n; });
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Shutting down the listening socket makes `accept4` fail, and this check tells that apart
        // from a passing error, which is retried.
        if (stopping_) return;
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lk(m_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // `send` may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
  // connection into an error return, where SIGPIPE would end the test program.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  static bool read_request(int fd, Request& out) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      data.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t pos = data.find("\r\n");
    const std::string line = data.substr(0, pos);
    out.method = line.substr(0, line.find(' '));
    // For "POST /v1 HTTP/1.1" the spaces are at 4 and 8, so the path is the 8 - 4 - 1 = 3
    // characters from 5 on: "/v1".
    out.path = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    std::size_t length = 0;
    pos += 2;
    while (pos < head_end) {
      const auto eol = data.find("\r\n", pos);
      const std::string h = data.substr(pos, eol - pos);
      const auto colon = h.find(':');
      std::string value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      out.headers.emplace_back(h.substr(0, colon), value);
      // Only the first 14 characters are compared, the length of "content-length", because `h`
      // still holds the whole header line.
      if (strncasecmp(h.c_str(), "content-length", 14) == 0) length = std::stoul(value);
      pos = eol + 2;
    }
    // The last `recv` may have read past the blank line, so the body starts with what is already
    // here and only the rest is awaited. Without a Content-Length nothing more is read.
    out.body = data.substr(head_end + 4);
    while (out.body.size() < length) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      out.body.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // True when the client closed while the gate was shut.
  bool wait_gate(int fd, int& passed) {
    // Alternates between a wait of up to 10 ms for the gate and a look at the socket that does not
    // block, since a condition variable cannot report that the client closed.
    while (true) {
      {
        std::unique_lock lk(m_);
        if (cv_.wait_for(lk, std::chrono::milliseconds(10),
                         [&] { return gates_opened_ > passed; })) {
          // Moves on by one gate only. Two `release()` calls during one pause therefore open the
          // next two gates of the script.
          ++passed;
          return false;
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        char c;
        // MSG_PEEK leaves the byte unread. Data from the client keeps the gate shut; only end of
        // stream or an error counts as closed.
        if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return true;
      }
    }
  }

  void serve(int fd) {
    Request req;
    if (!read_request(fd, req)) {
      ::close(fd);
      return;
    }
    std::vector<Step> steps;
    int passed = 0;
    {
      std::lock_guard lk(m_);
      requests_.push_back(req);
      steps = script_;
      // Gates opened before this request do not count for it: with `gates_opened_` at 2, its first
      // gate waits for the third `release()`.
      passed = gates_opened_;
      cv_.notify_all();
    }
    bool closed_by_client = false;
    for (const auto& s : steps) {
      bool ok = true;
      switch (s.kind) {
        case Step::kHead:
        case Step::kRaw:
          ok = send_all(fd, s.bytes);
          break;
        case Step::kChunk: {
          char size[32];
          // The size line is hexadecimal, so 26 bytes are announced as "1a". An empty piece gives
          // "0" and reads to the client as the final chunk.
          std::snprintf(size, sizeof size, "%zx\r\n", s.bytes.size());
          ok = send_all(fd, std::string(size) + s.bytes + "\r\n");
          break;
        }
        case Step::kPause:
          std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
          break;
        case Step::kGate:
          closed_by_client = wait_gate(fd, passed);
          ok = !closed_by_client;
          break;
        case Step::kEnd:
          ok = send_all(fd, "0\r\n\r\n");
          break;
        case Step::kDrop:
          // Ends the script without the final chunk, so the client sees the stream close in the
          // middle of a chunked body.
          ok = false;
          break;
      }
      if (!ok || stopping_) break;
    }
    if (!closed_by_client) {
      // Wait for the client to finish with the connection.
      ::shutdown(fd, SHUT_WR);
      pollfd p{fd, POLLIN, 0};
      char buf[256];
      // Reads and discards until the client closes, because closing a socket with unread input can
      // reset the connection and cost the client the end of the answer. The 20 ms limit lets
      // `stopping_` be noticed.
      while (!stopping_ && ::poll(&p, 1, 20) >= 0) {
        if ((p.revents & (POLLIN | POLLHUP)) != 0) {
          if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
        }
      }
    }
    ::close(fd);
    // Only a client that left at a shut gate is counted; one that went away during a send or a
    // pause is not.
    if (!closed_by_client) return;
    std::lock_guard lk(m_);
    ++clients_closed_;
    cv_.notify_all();
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Step> script_;
  std::vector<Request> requests_;
  int gates_opened_ = 0;
  int clients_closed_ = 0;
};

}  // namespace quorvane::testing
