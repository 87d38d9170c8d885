#pragma once
// The host's output read on a thread of its own, with waits for lines and
// the messages of a channel, for tests that drive terminal sessions.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

// Reads the host's output on its own thread, so the host never blocks on a
// full pipe while the test is sending.
class HostLines {
 public:
  explicit HostLines(HostProcess& host) : host_(host), thread_([this] { run(); }) {}
  ~HostLines() {
    stop_ = true;
    thread_.join();
  }
  // Waits until some line satisfies `pred`; returns it.
  std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& pred,
                                       std::chrono::milliseconds limit = 20s) {
    std::unique_lock lk(m_);
    std::optional<std::string> found;
    cv_.wait_for(lk, limit, [&] {
      for (const auto& l : lines_)
        if (pred(l)) return found = l, true;
      return false;
    });
    return found;
  }
  // Polls `pred`, which may call the accessors below, until it holds.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::optional<std::string> answer(int id, std::chrono::milliseconds limit = 20s) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    return wait_line([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, limit);
  }
  // The channel's messages, in index order, until it ended.
  std::vector<json::Value> channel(int ch) {
    std::lock_guard lk(m_);
    std::vector<json::Value> out;
    for (const auto& l : lines_) {
      auto v = json::parse(l);
      if (v && v->contains("channel") && (*v)["channel"] == ch && v->contains("message"))
        out.push_back((*v)["message"]);
    }
    return out;
  }
  // Every line so far.
  std::vector<std::string> all() {
    std::lock_guard lk(m_);
    return lines_;
  }
  std::string output(int ch) {
    std::string out;
    for (const auto& m : channel(ch))
      if (m["type"] == "Output")
        for (const auto& b : m["data"]) out.push_back(static_cast<char>(b.get<int>()));
    return out;
  }

 private:
  void run() {
    while (!stop_) {
      auto line = host_.read_line(100ms);
      if (!line) continue;
      std::lock_guard lk(m_);
      lines_.push_back(std::move(*line));
      cv_.notify_all();
    }
  }
  HostProcess& host_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline std::string bytes_json(const std::string& text) {
  std::string out = "[";
  for (unsigned char c : text) out += (out.size() > 1 ? "," : "") + std::to_string(c);
  return out + "]";
}

inline std::string pane_of(const std::optional<std::string>& answer) {
  if (!answer) return "";
  auto v = json::parse(*answer);
  return v && (*v)["ok"].is_string() ? (*v)["ok"].get<std::string>() : "";
}

}  // namespace quorvane::testing
