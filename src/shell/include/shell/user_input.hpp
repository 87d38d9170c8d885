#pragma once
// The user's own presses at the window, as the view's widget receives them
// from the display before the page sees them. A viewed document runs its own
// scripts and can fake every event, focus and activation it can see; it
// cannot reach these. What changes a file on a document's request (resolving
// a comment, saving) takes one of them: each press serves one action, and
// only for a short moment. Not thread-safe: the main thread records and takes.

#include <array>
#include <chrono>
#include <cstddef>

namespace quorvane::shell {

// A rectangle in the view's coordinates: CSS pixels of the interface's page
// (the view keeps zoom level 1, so they are GDK's logical pixels).
struct ViewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  [[nodiscard]] bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

class UserInputLedger {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the user's press a request may still take it: a click's
  // message reaches the native side within a few frames.
  static constexpr std::chrono::milliseconds kFreshFor{1000};

  // The primary button pressed (or a touch begun) at (x, y) in the view.
  void pointer_pressed(double x, double y, Clock::time_point at);
  // Its release: a click completes here, so the press stays fresh from now.
  void pointer_released(Clock::time_point at);
  // A key pressed; `save_keys` when it is the save shortcut (Ctrl+S).
  void key_pressed(bool save_keys, Clock::time_point at);

  // Takes the newest press inside `rect` not older than kFreshFor at `now`
  // and not taken before. False when there is none.
  bool take_click(const ViewRect& rect, Clock::time_point now);
  // Takes the newest fresh, untaken press of the save keys.
  bool take_save_keys(Clock::time_point now);

 private:
  struct Press {
    enum class Kind { kNone, kPointer, kKey } kind = Kind::kNone;
    double x = 0;
    double y = 0;
    bool save_keys = false;
    bool released = false;
    bool taken = false;
    Clock::time_point at;
  };
  // Enough for a burst of typing between a click and its message; older
  // presses are stale by then anyway.
  static constexpr std::size_t kKept = 16;

  void add(const Press& press);
  // The newest press first; stops where `visit` returns true.
  template <typename Visit>
  void newest_first(Visit visit);
  template <typename Matches>
  bool take(Clock::time_point now, Matches matches);

  std::array<Press, kKept> presses_{};
  std::size_t next_ = 0;  // where the next press goes; the newest is just before
};

}  // namespace quorvane::shell
