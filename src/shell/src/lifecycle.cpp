/*
 * Handles tray clicks, tray menu choices, close requests and quitting. A quit is announced to the
 * interface as an event while QuitWatchdog is armed, which exits the process unless the quit is
 * postponed or cancelled in time. The watchdog runs one worker thread, started by the first arm;
 * mutex_ guards deadline_ and stopping_, and changed_ wakes the worker when they change.
 */
#include "shell/lifecycle.hpp"

#include <algorithm>
#include <system_error>

namespace quorvane::shell {
namespace {

void show_and_focus(WindowControl& window) {
  if (!window.exists()) return;
  window.show();
  // A minimised window stays minimised on this road; focusing would restore it.
  if (!window.minimized()) window.focus();
}

void quit_road(WindowControl& window, const QuitHooks& hooks) {
  // With no window there is no interface to answer, so the exit is immediate.
  if (!window.exists()) {
    hooks.exit(0);
    return;
  }
  hooks.emit(kQuitRequestedEvent);
  // Without the watchdog nothing would end the process if the interface does
  // not answer; a quit must not be silently lost.
  if (hooks.watchdog == nullptr || !hooks.watchdog->arm(hooks.wait)) hooks.exit(0);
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
  if (id == kMenuQuit) quit_road(window, hooks);
}

QuitWatchdog::QuitWatchdog(std::function<void(int)> exit) : exit_(std::move(exit)) {}

QuitWatchdog::~QuitWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    deadline_.reset();
  }
  changed_.notify_all();
  // The lock is released by now, since run() needs it to wake, see stopping_ and return.
  if (thread_.joinable()) thread_.join();
}

bool QuitWatchdog::arm(std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  // Still under the lock, so a thread just started cannot look before the deadline is set. Arming
  // again replaces the old deadline.
  deadline_ = Clock::now() + std::max(wait, std::chrono::milliseconds(0));
  changed_.notify_all();
  return true;
}

bool QuitWatchdog::postpone(std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  if (!deadline_) return false;
  // Counted from now, not added to the old deadline, and cut to kQuitPostponeLimit.
  deadline_ = Clock::now() + std::clamp(wait, std::chrono::milliseconds(0), kQuitPostponeLimit);
  changed_.notify_all();
  return true;
}

bool QuitWatchdog::cancel() {
  std::lock_guard lock(mutex_);
  if (!deadline_) return false;
  deadline_.reset();
  changed_.notify_all();
  return true;
}

std::optional<std::chrono::milliseconds> QuitWatchdog::remaining() const {
  std::lock_guard lock(mutex_);
  if (!deadline_) return std::nullopt;
  // Rounded up, so 0.2 ms left reads as 1; a deadline already passed reads as 0.
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()));
}

void QuitWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!deadline_) {
      changed_.wait(lock);
      continue;
    }
    if (Clock::now() < *deadline_) {
      changed_.wait_until(lock, *deadline_);
      continue;
    }
    // Cleared before unlocking, so postpone and cancel now return false. The lock is dropped so
    // that exit_ may call the watchdog without a deadlock.
    deadline_.reset();
    lock.unlock();
    exit_(0);
    lock.lock();
  }
}

bool on_close_requested(WindowControl& window, bool tray_shown, const QuitHooks& hooks) {
  window.hide();
  if (!tray_shown) quit_road(window, hooks);
  return true;
}

void focus_main_window(WindowControl& window) {
  if (!window.exists()) return;
  // Unlike show_and_focus, this road does restore a minimised window.
  window.unminimize();
  window.show();
  window.focus();
}

}  // namespace quorvane::shell
