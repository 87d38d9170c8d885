#pragma once
// The desktop side of the plugins (opening addresses, revealing files,
// dialogs, notifications) and the tray: its icon and menu, and whether a
// tray host is there to show it. Main thread only.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply.hpp"
#include "json/json.hpp"
#include "runtime/result.hpp"
#include "shell/folders.hpp"

namespace quorvane::shell {

class Desktop {
 public:
  Desktop(const Folders& folders, std::function<GtkWindow*()> window)
      : folders_(folders), window_(std::move(window)) {}
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  void set_application(GtkApplication* app) { app_ = app; }

  Result<void> open_uri(const std::string& uri);
  Result<void> reveal(const std::vector<std::string>& paths);
  void open_dialog(const json::Value& options, bridge::Reply reply);
  void save_dialog(const json::Value& options, bridge::Reply reply);
  void message_dialog(const json::Value& options, bridge::Reply reply);
  // The folder the open chooser shows ("" for none); nothing while none is open.
  [[nodiscard]] std::optional<std::string> chooser_folder() const;
  void notify(const std::string& title, const std::string& body);
  // The CLIPBOARD selection's text through GTK, which converts every text
  // target; asked without waiting, answered when the owner has sent it (or
  // GTK gave up on it).
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done);

  // The tray icon with its menu; `on_menu` gets the chosen item's id. Starts
  // watching the session bus for a tray host.
  void create_tray(std::function<void(std::string_view id)> on_menu);
  // Is a StatusNotifierItem host on the session bus to show the icon?
  [[nodiscard]] bool tray_shown() const { return tray_host_; }

 private:
  void watch_tray_host();
  void ask_tray_host();

  const Folders& folders_;
  std::function<GtkWindow*()> window_;
  GtkApplication* app_ = nullptr;
  std::function<void(std::string_view)> on_menu_;
  AppIndicator* tray_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool tray_host_ = false;
  bool release_chooser(GtkNativeDialog* dialog);
  // The open file chooser: two at once could answer after one had gone.
  GtkFileChooserNative* chooser_ = nullptr;
};

}  // namespace quorvane::shell
