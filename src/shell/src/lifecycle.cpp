#include "shell/lifecycle.hpp"

#include <thread>

namespace quorvane::shell {
namespace {

void show_and_focus(WindowControl& window) {
  if (!window.exists()) return;
  // A minimised window stays minimised on this road.
  window.show();
  window.focus();
}

}  // namespace

void on_tray_icon_event(const TrayIconEvent& event, WindowControl& window) {
  if (event.kind != TrayIconEvent::Kind::kClick || event.button != MouseButton::kLeft ||
      event.state != ButtonState::kUp) {
    return;
  }
  show_and_focus(window);
}

void on_tray_menu_event(std::string_view id, WindowControl& window, const QuitHooks& hooks) {
  if (id == kMenuShow) {
    show_and_focus(window);
    return;
  }
  if (id != kMenuQuit) return;
  if (!window.exists()) {
    hooks.exit(0);
    return;
  }
  hooks.emit(kQuitRequestedEvent);
  try {
    std::thread([exit = hooks.exit, wait = hooks.watchdog] {
      std::this_thread::sleep_for(wait);
      exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // Without the watchdog nothing would end the process if the interface
    // does not answer; a quit must not be silently lost.
    hooks.exit(0);
  }
}

bool on_close_requested(WindowControl& window) {
  window.hide();
  return true;
}

void focus_main_window(WindowControl& window) {
  if (!window.exists()) return;
  window.unminimize();
  window.show();
  window.focus();
}

}  // namespace quorvane::shell
