/*
 * Keeps the last kKept key presses in a ring, so that a press of the save keys can be claimed
 * once, while it is fresh.
 */
#include "shell/user_input.hpp"

namespace quorvane::shell {

void UserInputLedger::key_pressed(bool save_keys, Clock::time_point at) {
  presses_[next_] = {.used = true, .save_keys = save_keys, .at = at};
  next_ = (next_ + 1) % kKept;
}

bool UserInputLedger::take_save_keys(Clock::time_point now) {
  // Goes from the newest press backwards; once a slot is stale or unused, those behind it are no
  // fresher, so the search ends.
  for (std::size_t i = 1; i <= kKept; ++i) {
    Press& press = presses_[(next_ + kKept - i) % kKept];
    if (!press.used || now - press.at > kFreshFor) return false;
    if (press.taken || !press.save_keys) continue;
    press.taken = true;
    return true;
  }
  return false;
}

}  // namespace quorvane::shell
