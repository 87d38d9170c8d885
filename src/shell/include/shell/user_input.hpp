#pragma once
// The user's own key presses at the window, as the view's widget receives
// them from the display before the page sees them. A viewed document runs its
// own scripts and can fake every event, focus and activation it can see; it
// cannot reach these. A save on a document's request takes one press of the
// save keys: each press serves one save, and only for a short moment. Not
// thread-safe: the main thread records and takes.

#include <array>
#include <chrono>
#include <cstddef>

namespace quorvane::shell {

class UserInputLedger {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after the user's press a request may still take it: a key's
  // message reaches the native side within a few frames.
  static constexpr std::chrono::milliseconds kFreshFor{1000};

  // A key pressed; `save_keys` when it is the save shortcut (Ctrl+S).
  void key_pressed(bool save_keys, Clock::time_point at);

  // Takes the newest press of the save keys not older than kFreshFor at
  // `now` and not taken before. False when there is none.
  bool take_save_keys(Clock::time_point now);

 private:
  struct Press {
    bool used = false;
    bool save_keys = false;
    bool taken = false;
    Clock::time_point at;
  };
  // Enough for a burst of typing between the save keys and their message;
  // older presses are stale by then anyway.
  static constexpr std::size_t kKept = 16;

  std::array<Press, kKept> presses_{};
  std::size_t next_ = 0;  // where the next press goes; the newest is just before
};

}  // namespace quorvane::shell
