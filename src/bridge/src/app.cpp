/*
 * Hands events and channel messages to a shared Shell, which does the delivery. An event leaves as
 * one JSON text. A channel numbers its messages from a single counter that text and byte output
 * share, and its state tells the shell the final count when it is destroyed.
 */
#include "bridge/app.hpp"

#include "bridge/channel.hpp"
#include "bridge/output_record.hpp"

namespace quorvane::bridge {

Result<void> Shell::channel_output(std::uint32_t channel, std::uint64_t index,
                                   std::vector<std::uint8_t> bytes) {
  std::string text;
  append_output_record(text, bytes);
  return channel_message(channel, index, std::move(text));
}

void App::emit(std::string_view event, const json::Value& payload) const {
  shell_->emit(event, json::dump(payload));
}

Channel App::open_channel(std::uint32_t id) const { return Channel(shell_, id); }

struct Channel::State {
  std::shared_ptr<Shell> shell;
  std::uint32_t id;
  std::mutex m;  // keeps numbering and hand-over in one order
  std::uint64_t next = 0;

  // Runs when the last owner of the state lets go. After sends numbered 0, 1 and 2 it reports 3,
  // the count of indices handed out.
  ~State() { shell->channel_end(id, next); }
};

Channel::Channel(std::shared_ptr<Shell> shell, std::uint32_t id) : state_(std::make_shared<State>()) {
  state_->shell = std::move(shell);
  state_->id = id;
}

// The index is used up even if the shell returns an error; the next send takes the following
// number.
Result<void> Channel::send(std::string json_text) const {
  std::lock_guard lk(state_->m);
  const auto index = state_->next++;
  return state_->shell->channel_message(state_->id, index, std::move(json_text));
}

Result<void> Channel::send_output(std::vector<std::uint8_t> bytes) const {
  std::lock_guard lk(state_->m);
  const auto index = state_->next++;
  return state_->shell->channel_output(state_->id, index, std::move(bytes));
}

std::uint32_t Channel::id() const { return state_->id; }

}  // namespace quorvane::bridge
