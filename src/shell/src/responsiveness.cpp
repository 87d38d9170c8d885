/*
 * Decides when to offer the user a reload of a page that has gone silent, and when to take that
 * offer back. Pings and the web process's own reports each set a start time, silent_since joins
 * them, and tick compares the result with patience_. The caller passes in the time and carries out
 * the action returned.
 */
#include "shell/responsiveness.hpp"

#include <algorithm>

namespace quorvane::shell {

void ResponsivenessWatch::ping_sent(Clock::time_point now) {
  // Later pings keep the first start time; otherwise regular pings would push the silence forward
  // for ever.
  if (!ping_since_) ping_since_ = now;
}

void ResponsivenessWatch::answered() {
  ping_since_.reset();
  unresponsive_since_.reset();
  script_dialog_ = false;
}

// A page waiting in a script dialog cannot answer, so its silence does not count until answered
// clears the flag.
void ResponsivenessWatch::script_dialog_opened() {
  script_dialog_ = true;
  unresponsive_since_.reset();
}

void ResponsivenessWatch::web_process_responsive(bool responsive, Clock::time_point now) {
  if (responsive || script_dialog_)
    unresponsive_since_.reset();
  else if (!unresponsive_since_)
    unresponsive_since_ = now;
}

std::optional<ResponsivenessWatch::Clock::time_point> ResponsivenessWatch::silent_since() const {
  if (script_dialog_) return std::nullopt;
  // The earlier of the two starts counts: 3 s and 5 s give 3 s.
  if (ping_since_ && unresponsive_since_) return std::min(*ping_since_, *unresponsive_since_);
  return ping_since_ ? ping_since_ : unresponsive_since_;
}

ResponsivenessWatch::Action ResponsivenessWatch::tick(Clock::time_point now) {
  const auto since = silent_since();
  if (offer_open_) {
    // A ping sent since the last answer is no silence yet.
    if (since && now - *since >= patience_) return Action::kNone;
    offer_open_ = false;
    return Action::kWithdraw;
  }
  if (!since || now - *since < patience_) return Action::kNone;
  if (quiet_until_ && now < *quiet_until_) return Action::kNone;
  offer_open_ = true;
  return Action::kOffer;
}

void ResponsivenessWatch::offer_answered(bool reload, Clock::time_point now) {
  offer_open_ = false;
  // After an answer, no new offer appears for one patience_, even if the page is still silent.
  quiet_until_ = now + patience_;
  // The old page's pending ping never answers once its process is gone.
  if (reload) answered();
}

}  // namespace quorvane::shell
