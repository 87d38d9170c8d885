#pragma once
// Channel: the native end of a stream that the interface opened for one
// call. Messages are numbered from 0 and reach the interface in the order in
// which they were sent; when the last copy of the handle goes away the
// interface is told that the stream has ended.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::bridge {

class Shell;

class Channel {
 public:
  Channel(std::shared_ptr<Shell> shell, std::uint32_t id);

  // Hands one message (JSON text) to the front end. Fails when the front end
  // cannot pass it on; the message is then lost and later ones still go.
  Result<void> send(std::string json_text) const;
  // Hands a terminal output record, given as its bytes, to the front end.
  Result<void> send_output(std::vector<std::uint8_t> bytes) const;
  [[nodiscard]] std::uint32_t id() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A channel of one record type: `send` writes the record with the type's
// `to_json_text(const R&)` (found by argument-dependent lookup).
template <class R>
class TypedChannel {
 public:
  explicit TypedChannel(Channel channel) : channel_(std::move(channel)) {}
  Result<void> send(const R& record) const { return channel_.send(to_json_text(record)); }
  [[nodiscard]] const Channel& raw() const { return channel_; }

 private:
  Channel channel_;
};

}  // namespace quorvane::bridge
