#pragma once
// A local client that never finishes its request: it connects to a loopback
// port, sends a request line and then one more header line every `pace`,
// never the blank line that ends the head (a peer holding a worker).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvane::testing {

class SlowClient {
 public:
  SlowClient(std::uint16_t port, std::string request_line,
             std::chrono::milliseconds pace = std::chrono::milliseconds(200))
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect");
    thread_ = std::thread([this, line = std::move(request_line), pace] {
      std::string next = line + "\r\nHost: 127.0.0.1\r\n";
      for (int i = 0; !stop_; ++i) {
        if (::send(fd_, next.data(), next.size(), MSG_NOSIGNAL) < 0) break;
        next = "X-Slow-" + std::to_string(i) + ": a\r\n";
        std::this_thread::sleep_for(pace);
      }
    });
  }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;
  ~SlowClient() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  // False once the server has closed the connection or answered it.
  [[nodiscard]] bool open() const {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorvane::testing
