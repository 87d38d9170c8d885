#pragma once
// The hooks of a window driven by a test (`--automation` only): WebDriver's
// sessions on the window's own view, and the `test:` commands that stand in
// for what a test cannot click.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/channel.hpp"
#include "runtime/task_pool.hpp"
#include "shell/script_bridge.hpp"

namespace quorvane::shell {

// Lets WebKitWebDriver drive `view` of `context`.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

struct AutomationTarget {
  std::function<void()> close_window;  // as the title bar's close button
  std::function<bool()> window_visible;
  std::function<bool()> tray_shown;  // is a tray host there to show the icon
  std::function<void(std::string_view id)> tray_menu;
  std::function<std::optional<std::string>()> chooser_folder;  // of the open file chooser
  std::function<bridge::Channel(std::uint32_t id)> open_channel;
  std::shared_ptr<runtime::TaskPool> tasks;
};

void add_test_commands(ScriptBridge& bridge, AutomationTarget target);

}  // namespace quorvane::shell
