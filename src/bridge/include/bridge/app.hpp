#pragma once
// The application handle and what a front end provides behind it.
//
// A front end (the window's web view, the headless host, a test) implements
// Shell: it delivers channel messages and broadcast events to the interface
// and ends the process. App is the copyable handle that handlers receive.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/managed_state.hpp"
#include "json/json.hpp"
#include "runtime/result.hpp"

namespace quorvane::bridge {

class Channel;

class Shell {
 public:
  virtual ~Shell() = default;
  // Message number `index` (from 0) of channel `channel`, as JSON text. Calls
  // for one channel come in index order, never at the same time; the shell
  // keeps that order up to the interface.
  virtual Result<void> channel_message(std::uint32_t channel, std::uint64_t index,
                                       std::string json_text) = 0;
  // Message `index` of `channel` that is a terminal's output record,
  // {"type":"Output","data":[...]}, given as its bytes. A front end that can
  // carry bytes hands them through; this one writes the record's JSON text.
  virtual Result<void> channel_output(std::uint32_t channel, std::uint64_t index,
                                      std::vector<std::uint8_t> bytes);
  // The channel's last handle is gone after `count` messages.
  virtual void channel_end(std::uint32_t channel, std::uint64_t count) = 0;
  // A broadcast event to every listener; callable from any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Ends the process with `code` once the front end has flushed what it owes.
  virtual void exit(int code) = 0;
  // Starts the program anew and ends this process.
  virtual void restart() = 0;
};

class App {
 public:
  App(std::shared_ptr<Shell> shell, std::shared_ptr<ManagedState> state)
      : shell_(std::move(shell)), state_(std::move(state)) {}

  void emit(std::string_view event, const json::Value& payload) const;
  void exit(int code) const { shell_->exit(code); }
  void restart() const { shell_->restart(); }
  [[nodiscard]] ManagedState& state() const { return *state_; }
  // The handle of the channel that the interface opened as `id`.
  [[nodiscard]] Channel open_channel(std::uint32_t id) const;

 private:
  std::shared_ptr<Shell> shell_;
  std::shared_ptr<ManagedState> state_;
};

}  // namespace quorvane::bridge
