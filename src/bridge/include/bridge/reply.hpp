#pragma once
// Reply: the one way to answer a command call.
//
// A call is answered exactly once: the first answer goes out, later ones are
// ignored, and a Reply that is destroyed unanswered (a task dropped, an
// exception that skipped its handler's answer) answers with an error itself,
// so the interface is never left waiting.

#include <functional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace quorvane::bridge {

enum class Outcome { kOk, kError };

class Reply {
 public:
  // Receives the outcome and its JSON text: the value for kOk, a JSON string
  // holding the error text for kError.
  using Sink = std::function<void(Outcome, std::string json_text)>;

  Reply() = default;
  Reply(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}
  Reply(Reply&& other) noexcept
      : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(const json::Value& value);
  // A value already written as JSON text.
  void ok_json(std::string json_text);
  void error(std::string_view text);

  [[nodiscard]] bool answered() const { return !sink_; }
  [[nodiscard]] const std::string& command() const { return command_; }

 private:
  void send(Outcome outcome, std::string json_text);

  std::string command_;
  Sink sink_;
};

// A handler parameter supplied by the dispatcher: a handler that takes the
// call's Reply out of it answers the call itself, later, from any thread;
// what it returns is then ignored. Valid only while the handler runs.
class LateReply {
 public:
  explicit LateReply(Reply* reply) : reply_(reply) {}
  [[nodiscard]] Reply take() { return std::move(*reply_); }

 private:
  Reply* reply_;
};

}  // namespace quorvane::bridge
