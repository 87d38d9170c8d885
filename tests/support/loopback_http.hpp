/*
 * Serves connections one after another on a single thread: accept, read one request, record it,
 * then answer and close, or keep the socket open when stalling. Recording comes before the answer,
 * so a client that has its reply can rely on the request being in the list. `requests_` is shared
 * under `mutex_`; the answer is fixed at construction and read without a lock.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port 0) for tests: it records each
// request and answers with a fixed status and body, or holds the connection
// open without answering (a stalled peer).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::string> headers;  // "Name: value", as sent
  std::string body;
};

class LoopbackHttp {
 public:
  struct Answer {
    int status;
    std::string body;
    bool stall;
  };
  static constexpr bool kStall = true;

  // Answers every request with `status` and `body`; with kStall it reads the
  // request and never answers. `address` is any of 127.0.0.0/8.
  explicit LoopbackHttp(int status = 200, std::string body = "", bool stall = false,
                        std::string address = "127.0.0.1")
      : answer_{status, std::move(body), stall}, address_(std::move(address)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, so the system picks one, and `getsockname` below
    // reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1)
      throw std::runtime_error("address");
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 16) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;
  ~LoopbackHttp() {
    stop_ = true;
    // The join comes before the sockets are closed, because the server thread uses `fd_` and adds
    // to `held_` without a lock.
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }

  [[nodiscard]] std::string origin() const {
    return "http://" + address_ + ":" + std::to_string(port_);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }

  // Waits until `n` requests have arrived or `limit` passed; returns them all.
  std::vector<HttpRequest> wait_for(std::size_t n,
                                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The result of the wait is dropped: after a timeout the list is shorter than `n`, and the
    // caller has to check its size.
    cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
    return requests_;
  }
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // Waits at most 50 ms at a time, so the thread sees `stop_` soon even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      handle(c);
    }
  }

  void handle(int c) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t need = 0;
    // Bounds how long one silent client can occupy the only serving thread. Whatever has arrived
    // by then is still recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !stop_) {
      // Complete once the head, its 4-byte blank line and the announced body are in. With
      // `head_end` at 80 and a Content-Length of 5, that is 89 bytes.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + need) break;
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // The length is looked up only once, when the end of the head first appears. Both spellings
      // tested are 15 characters with the colon, and `stoul` skips the space after it.
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        for (auto line : split_head(data.substr(0, head_end)))
          if (line.rfind("Content-Length:", 0) == 0 || line.rfind("content-length:", 0) == 0)
            need = std::stoul(line.substr(15));
      }
    }
    // Stays empty when no full head arrived, yet is recorded all the same. An empty `requests()`
    // therefore means that no connection has been handled, not just that no valid request came.
    HttpRequest r;
    if (head_end != std::string::npos) {
      auto lines = split_head(data.substr(0, head_end));
      if (!lines.empty()) {
        const auto& first = lines[0];
        r.method = first.substr(0, first.find(' '));
        const auto t = first.find(' ') + 1;
        // For "GET /a HTTP/1.1", `t` is 4 and the next space is at 6, which gives the two
        // characters "/a".
        r.target = first.substr(t, first.find(' ', t) - t);
        r.headers.assign(lines.begin() + 1, lines.end());
      }
      r.body = data.substr(head_end + 4);
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
    }
    cv_.notify_all();
    if (answer_.stall) {
      // Kept open until the destructor, so the client sees neither an answer nor a close.
      held_.push_back(c);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(answer_.status) + " X\r\nContent-Length: " +
                      std::to_string(answer_.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      answer_.body;
    (void)!::write(c, out.data(), out.size());
    ::close(c);
  }

  static std::vector<std::string> split_head(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With "A\r\nB" the starts are 0 and 3; the last line sets `end` to the size 4, so `start`
    // becomes 6 and the loop ends. An empty head gives one empty line.
    while (start <= head.size()) {
      auto end = head.find("\r\n", start);
      if (end == std::string::npos) end = head.size();
      lines.push_back(head.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  Answer answer_;
  std::string address_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> held_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<HttpRequest> requests_;
};

}  // namespace quorvane::testing
