#pragma once
// A Platform that records what the plugins asked of the desktop.

#include <string>
#include <vector>

#include "shell/plugins.hpp"

namespace quorvane::shell {

class FakePlatform : public Platform {
 public:
  Result<void> open_uri(const std::string& uri, const std::optional<std::string>&) override {
    opened.push_back(uri);
    return {};
  }
  Result<void> reveal(const std::vector<std::string>& paths) override {
    revealed = paths;
    return {};
  }
  void open_dialog(const json::Value&, bridge::Reply reply) override { reply.ok("/picked"); }
  void save_dialog(const json::Value&, bridge::Reply reply) override { reply.ok(nullptr); }
  void message_dialog(const json::Value&, bridge::Reply reply) override { reply.ok(true); }
  void notify(const std::string& title, const std::string&) override { notified.push_back(title); }
  void emit(std::string_view event, std::string payload) override {
    emitted.push_back(std::string(event) + payload);
  }
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }
  Result<void> save_window_state() override { return {}; }
  Result<void> restore_window_state() override { return {}; }

  std::vector<std::string> opened, revealed, notified, emitted;
  std::vector<int> exits;
  int restarts = 0;
};

}  // namespace quorvane::shell
