#pragma once
// The window's life cycle and the tray: closing the window hides it, the
// tray brings it back and quits, a second launch brings it forward. Written
// against WindowControl so that the handlers run on synthetic events in
// tests; gtk/ drives them from the real window and tray.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace quorvane::shell {

inline constexpr std::string_view kMenuShow = "show";
inline constexpr std::string_view kMenuQuit = "quit";
inline constexpr std::string_view kMenuShowLabel = "Show Quorvane";
inline constexpr std::string_view kMenuQuitLabel = "Quit";
inline constexpr std::string_view kQuitRequestedEvent = "app-quit-requested";
// Time the interface has to save its tabs and exit on its own after "quit".
inline constexpr std::chrono::milliseconds kQuitWatchdog{750};

// Window "main" as the handlers see it. Every call is made on the main thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  [[nodiscard]] virtual bool exists() const = 0;  // is there a window "main"
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
};

enum class MouseButton { kLeft, kRight, kMiddle };
enum class ButtonState { kUp, kDown };

struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  Kind kind = Kind::kClick;
  MouseButton button = MouseButton::kLeft;
  ButtonState state = ButtonState::kUp;
};

// What the quit road needs from the application.
struct QuitHooks {
  std::function<void(std::string_view event)> emit;  // a broadcast event with a null payload
  std::function<void(int code)> exit;                // the application's exit request
  std::chrono::milliseconds watchdog = kQuitWatchdog;
};

// Shows and focuses the window on the release of a left click; ignores
// everything else.
void on_tray_icon_event(const TrayIconEvent& event, WindowControl& window);

// "show": show and focus; "quit": emit "app-quit-requested" and start the
// watchdog that exits with 0 (at once when there is no window); other ids:
// nothing. Returns at once.
void on_tray_menu_event(std::string_view id, WindowControl& window, const QuitHooks& hooks);

// A close request: refused, and the window hidden. Returns true (refused).
bool on_close_requested(WindowControl& window);

// A second launch: restore, show, focus. Its arguments and folder are dropped.
void focus_main_window(WindowControl& window);

}  // namespace quorvane::shell
