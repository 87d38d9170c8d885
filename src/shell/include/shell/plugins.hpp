#pragma once
// The plugin commands the interface calls by name ("plugin:opener|open_url",
// ...). Calls reach them only after the grant check (grants.hpp) with the
// scopes that apply; what touches the desktop goes through Platform.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply.hpp"
#include "json/json.hpp"
#include "runtime/result.hpp"
#include "shell/folders.hpp"
#include "shell/grants.hpp"
#include "shell/user_input.hpp"

namespace quorvane::shell {

// The desktop side of the plugins. Called on the main thread.
class Platform {
 public:
  virtual ~Platform() = default;
  // Opens an address or a file with the user's default program.
  virtual Result<void> open_uri(const std::string& uri) = 0;
  // Shows the items in the file manager.
  virtual Result<void> reveal(const std::vector<std::string>& paths) = 0;
  // A file chooser; answers with a path, a list of paths or null.
  virtual void open_dialog(const json::Value& options, bridge::Reply reply) = 0;
  virtual void save_dialog(const json::Value& options, bridge::Reply reply) = 0;
  virtual void message_dialog(const json::Value& options, bridge::Reply reply) = 0;
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Reads the clipboard's text without blocking, in every text form the
  // desktop offers; `done` gets it, or nothing when the clipboard holds no
  // text, once, later on the main thread.
  virtual void read_clipboard_text(std::function<void(std::optional<std::string>)> done) = 0;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  virtual Result<void> save_window_state() = 0;
  virtual Result<void> restore_window_state() = 0;
  // The interface asks the user before a pending quit: the quit watchdog
  // ends `wait` from now (see QuitWatchdog::postpone) and the window is shown
  // and focused. Returns false, and does nothing, when no quit is pending.
  virtual bool postpone_quit(std::chrono::milliseconds wait) = 0;
  // The user chose not to quit: the pending quit is dropped. Returns false
  // when none was pending.
  virtual bool cancel_quit() = 0;
  // Takes the user's own press of the save keys for one save (see
  // UserInputLedger). False when there is no fresh one left.
  virtual bool take_user_save_keys() = 0;
};

class PluginHost {
 public:
  PluginHost(Platform& platform, Folders folders)
      : platform_(platform), folders_(std::move(folders)) {}

  // Runs one granted plugin command and answers `reply` exactly once.
  // Granted names without an implementation here answer
  // "plugin command NAME is not available".
  void call(std::string_view command, const json::Value& args, const Scopes& scopes,
            bridge::Reply reply);

  [[nodiscard]] const Folders& folders() const { return folders_; }

 private:
  Platform& platform_;
  Folders folders_;
};

// fs read_text_file: resolves `path` (symbolic links included) and reads it
// only when the resolved path lies within the scopes; else
// "forbidden path: PATH".
Result<std::string> read_text_file_in_scope(const std::string& path, const Scopes& scopes,
                                            const Folders& folders);

}  // namespace quorvane::shell
