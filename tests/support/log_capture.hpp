/*
 * Adds one shared in-memory sink to each named logger for the lifetime of the object and takes it
 * out again at the end, so the loggers must outlive the capture. The text queries read what has
 * gathered since construction or the last `clear()`.
 */
#pragma once
// Captures what some loggers write, for tests that check log lines.

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace quorvane::testing {

class LogCapture {
 public:
  explicit LogCapture(std::initializer_list<std::string_view> targets)
      : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    // A warning "retry" from a logger named "sync" is stored as "warning sync: retry".
    sink_->set_pattern("%l %n: %v");
    for (auto t : targets) {
      auto& logger = log::get(t);
      logger.sinks().push_back(sink_);
      loggers_.push_back(&logger);
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    for (auto* l : loggers_) {
      auto& sinks = l->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
  }

  [[nodiscard]] std::string text() const {
    sink_->flush();
    return out_.str();
  }
  [[nodiscard]] bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }
  [[nodiscard]] std::size_t count(std::string_view needle) const {
    const auto t = text();
    std::size_t n = 0;
    // Continues after each match, so matches do not overlap: "aa" is found twice in "aaaa".
    for (auto at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size())) ++n;
    return n;
  }
  void clear() { out_.str(""); }

 private:
  // Declared before `sink_`, which writes into it by reference, so it is destroyed after the
  // capture's own hold on the sink.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::vector<spdlog::logger*> loggers_;
};

}  // namespace quorvane::testing
