/*
 * Runs an httplib server on its own thread, whose POST handler records the request, waits while
 * the server is held, then sends the reply set by the test. Handler threads and the test share the
 * state under `m_`, and `cv_` serves both directions: it tells the test that a request came and
 * the handlers that the hold is over.
 */
#pragma once
// A token endpoint on 127.0.0.1 for sign-in tests: records every request and
// answers what the test sets.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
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
        std::unique_lock lk(m_);
        requests_.push_back(Request{req.path, req.body, req.get_header_value("Content-Type")});
        cv_.notify_all();
        // The wait gives up `m_`, so further requests can be recorded during a hold. The reply is
        // copied only afterwards, so one set while requests are held is the one they get.
        cv_.wait(lk, [&] { return !held_; });
        reply = reply_;
        delay = delay_;
      }
      // Sleeps on a copy of the delay, outside the lock, so a slow answer blocks neither the test
      // nor other handlers.
      std::this_thread::sleep_for(delay);
      res.status = reply.status;
      res.set_content(reply.body, reply.content_type);
    });
    // Binding before the thread starts makes the port known to `url()` as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  MockTokenServer(const MockTokenServer&) = delete;
  MockTokenServer& operator=(const MockTokenServer&) = delete;
  ~MockTokenServer() {
    // Must come before the join: a handler still held would wait forever, and the server thread
    // could not finish.
    release();
    server_.stop();
    thread_.join();
  }

  [[nodiscard]] std::string url(const std::string& path = "/token") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void reply(int status, std::string body) {
    std::lock_guard lk(m_);
    // Replaces the whole reply, so the content type is JSON again each time.
    reply_ = Reply{status, std::move(body)};
  }
  // Each answer waits this long first.
  void delay(std::chrono::milliseconds d) {
    std::lock_guard lk(m_);
    delay_ = d;
  }
  // Requests that arrive from now on get no answer until release().
  void hold() {
    std::lock_guard lk(m_);
    held_ = true;
  }
  void release() {
    std::lock_guard lk(m_);
    held_ = false;
    cv_.notify_all();
  }
  // Whether `n` requests have arrived within `limit`.
  bool wait_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, limit, [&] { return requests_.size() >= n; });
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
  std::condition_variable cv_;
  bool held_ = false;
  Reply reply_;
  std::chrono::milliseconds delay_{};
  std::vector<Request> requests_;
};

}  // namespace quorvane::testing
