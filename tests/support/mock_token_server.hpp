#pragma once
// A token endpoint on 127.0.0.1 for sign-in tests: records every request and
// answers what the test sets.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {

class MockTokenServer {
 public:
  struct Request {
    std::string path;
    std::string body;
    std::string content_type;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  MockTokenServer() {
    server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Reply reply;
      std::chrono::milliseconds delay{};
      {
        std::lock_guard lk(m_);
        requests_.push_back(Request{req.path, req.body, req.get_header_value("Content-Type")});
        reply = reply_;
        delay = delay_;
      }
      std::this_thread::sleep_for(delay);
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  MockTokenServer(const MockTokenServer&) = delete;
  MockTokenServer& operator=(const MockTokenServer&) = delete;
  ~MockTokenServer() {
    server_.stop();
    thread_.join();
  }

  [[nodiscard]] std::string url(const std::string& path = "/token") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void reply(int status, std::string body) {
    std::lock_guard lk(m_);
    reply_ = Reply{status, std::move(body)};
  }
  // Each answer waits this long first.
  void delay(std::chrono::milliseconds d) {
    std::lock_guard lk(m_);
    delay_ = d;
  }
  [[nodiscard]] std::vector<Request> requests() {
    std::lock_guard lk(m_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  Reply reply_;
  std::chrono::milliseconds delay_{};
  std::vector<Request> requests_;
};

}  // namespace quorvane::testing
