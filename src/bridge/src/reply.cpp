#include "bridge/reply.hpp"

namespace quorvane::bridge {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) error("command " + command_ + " ended without an answer");
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) error("command " + command_ + " ended without an answer");
}

void Reply::ok(const json::Value& value) {
  // A value that cannot be written (text that is not UTF-8) is the error,
  // never a quietly changed value.
  auto text = json::write(value);
  if (!text) return error(text.error().text);
  send(Outcome::kOk, std::move(*text));
}

void Reply::ok_json(std::string json_text) { send(Outcome::kOk, std::move(json_text)); }

void Reply::error(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  send(Outcome::kError, std::move(out));
}

void Reply::send(Outcome outcome, std::string json_text) {
  auto sink = std::exchange(sink_, nullptr);
  if (!sink) return;
  try {
    sink(outcome, std::move(json_text));
  } catch (...) {
    // A front end that cannot deliver has nobody left to tell.
  }
}

}  // namespace quorvane::bridge
