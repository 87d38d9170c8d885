#include "shell/user_input.hpp"

namespace quorvane::shell {

void UserInputLedger::add(const Press& press) {
  presses_[next_] = press;
  next_ = (next_ + 1) % kKept;
}

template <typename Visit>
void UserInputLedger::newest_first(Visit visit) {
  for (std::size_t i = 1; i <= kKept; ++i) {
    Press& press = presses_[(next_ + kKept - i) % kKept];
    if (press.kind == Press::Kind::kNone || visit(press)) return;
  }
}

void UserInputLedger::pointer_pressed(double x, double y, Clock::time_point at) {
  add({.kind = Press::Kind::kPointer, .x = x, .y = y, .at = at});
}

void UserInputLedger::pointer_released(Clock::time_point at) {
  newest_first([&](Press& press) {
    if (press.kind != Press::Kind::kPointer) return false;
    if (!press.released) {
      press.released = true;
      press.at = at;
    }
    return true;
  });
}

void UserInputLedger::key_pressed(bool save_keys, Clock::time_point at) {
  add({.kind = Press::Kind::kKey, .save_keys = save_keys, .at = at});
}

template <typename Matches>
bool UserInputLedger::take(Clock::time_point now, Matches matches) {
  bool found = false;
  newest_first([&](Press& press) {
    // Not in time order: a release refreshes its press.
    if (press.taken || now - press.at > kFreshFor || !matches(press)) return false;
    press.taken = true;
    found = true;
    return true;
  });
  return found;
}

bool UserInputLedger::take_click(const ViewRect& rect, Clock::time_point now) {
  return take(now, [&](const Press& p) {
    return p.kind == Press::Kind::kPointer && rect.contains(p.x, p.y);
  });
}

bool UserInputLedger::take_save_keys(Clock::time_point now) {
  return take(now, [](const Press& p) { return p.kind == Press::Kind::kKey && p.save_keys; });
}

}  // namespace quorvane::shell
