/*
 * Calls are answered at once on the caller's thread, with fixed results or with values a test sets
 * beforehand, and the public fields show afterwards what was asked.
 */
#pragma once
// A Platform that records what the plugins asked of the desktop.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/plugins.hpp"

namespace quorvane::shell {

class FakePlatform : public Platform {
 public:
  Result<void> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  // Keeps only the paths of the latest call, whereas opened gathers its entries over all calls.
  Result<void> reveal(const std::vector<std::string>& paths) override {
    revealed = paths;
    return {};
  }
  void open_dialog(const json::Value&, bridge::Reply reply) override { reply.ok("/picked"); }
  void save_dialog(const json::Value&, bridge::Reply reply) override { reply.ok(nullptr); }
  void message_dialog(const json::Value&, bridge::Reply reply) override { reply.ok(true); }
  void notify(const std::string& title, const std::string&) override { notified.push_back(title); }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override {
    done(clipboard);
  }
  // Event and payload are joined without a separator, so event "a" with payload "1" is stored as
  // "a1".
  void emit(std::string_view event, std::string payload) override {
    emitted.push_back(std::string(event) + payload);
  }
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }
  Result<void> save_window_state() override { return {}; }
  Result<void> restore_window_state() override { return {}; }
  // Reports whether a quit is pending but leaves that state alone; cancel_quit clears it, so a
  // second cancel returns false.
  bool postpone_quit(std::chrono::milliseconds wait) override {
    postponed.push_back(wait);
    return quit_pending;
  }
  bool cancel_quit() override {
    ++cancels;
    return std::exchange(quit_pending, false);
  }
  // Reading the flag clears it: one set by a test counts for a single call.
  bool take_user_save_keys() override { return std::exchange(user_saved, false); }

  std::vector<std::string> opened, revealed, notified, emitted;
  std::vector<int> exits;
  std::vector<std::chrono::milliseconds> postponed;
  // Empty by default, which hands the reader nullopt rather than an empty string.
  std::optional<std::string> clipboard;
  bool quit_pending = false;
  bool user_saved = false;
  int restarts = 0;
  int cancels = 0;
};

}  // namespace quorvane::shell
