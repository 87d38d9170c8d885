#pragma once
// The window's life cycle and the tray: closing the window hides it while a
// tray is there to bring it back, and quits where there is none; the tray
// brings the window back and quits, a second launch brings it forward. Written
// against WindowControl so that the handlers run on synthetic events in
// tests; gtk/ drives them from the real window and tray.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvane::shell {

inline constexpr std::string_view kMenuShow = "show";
inline constexpr std::string_view kMenuQuit = "quit";
inline constexpr std::string_view kMenuShowLabel = "Show Quorvane";
inline constexpr std::string_view kMenuQuitLabel = "Quit";
inline constexpr std::string_view kQuitRequestedEvent = "app-quit-requested";
// Time the interface has to save its tabs and exit on its own after "quit".
inline constexpr std::chrono::milliseconds kQuitWatchdog{750};
// The most one postponement of a pending quit may add: a page that asks the
// user about unsaved edits renews it while the question is open, so a page
// that stops answering still cannot keep the program from quitting for long.
inline constexpr std::chrono::milliseconds kQuitPostponeLimit{60'000};

// The countdown after "quit": ends the process with code 0 unless the
// interface exits first, postpones it (to ask about unsaved edits) or cancels
// it (the user chose to stay). Safe to call from any thread.
class QuitWatchdog {
 public:
  explicit QuitWatchdog(std::function<void(int code)> exit);
  // Stops a pending countdown without exiting and waits for its thread.
  ~QuitWatchdog();
  QuitWatchdog(const QuitWatchdog&) = delete;
  QuitWatchdog& operator=(const QuitWatchdog&) = delete;

  // Starts the countdown of `wait`, or starts a pending one over. Returns
  // false when its thread could not be started; nothing is pending then.
  bool arm(std::chrono::milliseconds wait);
  // A pending countdown ends `wait` from now instead (at most
  // kQuitPostponeLimit, never less than 0). Returns false when none is pending.
  bool postpone(std::chrono::milliseconds wait);
  // Drops a pending countdown. Returns false when none was pending.
  bool cancel();
  // Time left of a pending countdown; nullopt when none is pending.
  [[nodiscard]] std::optional<std::chrono::milliseconds> remaining() const;

 private:
  using Clock = std::chrono::steady_clock;
  void run();

  std::function<void(int)> exit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> deadline_;
  bool stopping_ = false;
  std::thread thread_;
};

// Window "main" as the handlers see it. Every call is made on the main thread.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  [[nodiscard]] virtual bool exists() const = 0;  // is there a window "main"
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  [[nodiscard]] virtual bool minimized() const = 0;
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
  QuitWatchdog* watchdog = nullptr;                  // the countdown after the event; required
  std::chrono::milliseconds wait = kQuitWatchdog;
};

// Shows and focuses the window on the release of a left click; ignores
// everything else. A minimised window is shown but not focused: taking the
// focus would restore it, which only a second launch does.
void on_tray_icon_event(const TrayIconEvent& event, WindowControl& window);

// "show": show and focus; "quit": emit "app-quit-requested" and arm the
// watchdog, which exits with 0 unless the interface postpones it (exits at
// once when there is no window or no watchdog could be armed); other ids:
// nothing. Returns at once.
void on_tray_menu_event(std::string_view id, WindowControl& window, const QuitHooks& hooks);

// A close request: refused, and the window hidden. Without a tray to bring
// it back (`tray_shown` false), the quit road of "quit" follows, so closing
// never leaves an invisible program behind. Returns true (refused).
bool on_close_requested(WindowControl& window, bool tray_shown, const QuitHooks& hooks);

// A second launch: restore, show, focus. Its arguments and folder are dropped.
void focus_main_window(WindowControl& window);

}  // namespace quorvane::shell
