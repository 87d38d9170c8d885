#pragma once
// The page's calls, as they arrive from the web view: checked, then handed
// to the dispatcher (the application's commands) or the plugins.
//
// A call is the JSON text {"t":TOKEN,"cmd":NAME,"args":{...}}. TOKEN is the
// secret the shell puts into the bridge script of the main frame only, so a
// frame without that script (an iframe, a page of another origin) cannot
// make calls; the page extension also takes the message handler out of
// every other frame. The calling frame's address must be on the
// application's origin.
//
// Answers, exactly once and from any thread:
//   "o" + JSON   the command's value
//   "e" + JSON   the command's error (a JSON string, as the command gave it)
//   "x" + text   the bridge refused the call; the page raises an Error

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "shell/config.hpp"
#include "shell/plugins.hpp"

namespace quorvane::shell {

class ScriptBridge {
 public:
  using Answer = std::function<void(std::string)>;

  ScriptBridge(std::string token, bridge::Dispatcher& dispatcher, PluginHost& plugins)
      : token_(std::move(token)), dispatcher_(dispatcher), plugins_(plugins) {}

  // `page_uri`: the address of the calling frame's document (the main
  // frame: no other frame has the handler).
  void handle(std::string_view message, std::string_view page_uri, Answer answer);

  [[nodiscard]] const std::string& token() const { return token_; }

  // A command that exists only while a test drives the window ("test:..."),
  // given the call's arguments; it must answer exactly once.
  using TestCommand = std::function<void(json::Value& args, Answer answer)>;
  void add_test_command(std::string name, TestCommand run) {
    tests_.emplace(std::move(name), std::move(run));
  }

 private:
  std::string token_;
  bridge::Dispatcher& dispatcher_;
  PluginHost& plugins_;
  std::map<std::string, TestCommand, std::less<>> tests_;
};

// True when `uri` is a document of the application's origin, or, with
// `dev_origin` not empty, of that origin (the development server's).
bool is_app_uri(std::string_view uri, std::string_view dev_origin);
inline bool is_app_uri(std::string_view uri) { return is_app_uri(uri, kDevOrigin); }

// 32 hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace quorvane::shell
