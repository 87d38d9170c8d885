#pragma once
// Whether the interface still answers, and when the window should offer to
// reload it. A script that never ends (a viewed page's loop) holds the web
// process's main thread and with it the whole interface; the offer is made
// outside the page, so it still works then. Written without GTK: the window
// feeds it pings, their answers and WebKit's own verdict, and asks it what
// to do on each tick.

#include <chrono>
#include <optional>

namespace quorvane::shell {

// How long the interface may go without answering before the offer.
inline constexpr std::chrono::milliseconds kUnansweredPatience{5000};
// How often the window pings the interface.
inline constexpr std::chrono::milliseconds kPingInterval{1000};

class ResponsivenessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { kNone, kOffer, kWithdraw };

  explicit ResponsivenessWatch(std::chrono::milliseconds patience = kUnansweredPatience)
      : patience_(patience) {}

  // A ping went out; true when one may be sent now (one at a time).
  [[nodiscard]] bool ping_due() const { return !ping_since_; }
  void ping_sent(Clock::time_point now);
  // The interface answered: a ping's reply, or a new page.
  void answered();
  // WebKit's own verdict on the web process.
  void web_process_responsive(bool responsive, Clock::time_point now);
  // The page asked a question of its own (alert, confirm): its process waits
  // for the user, not for a script, until the next answer.
  void script_dialog_opened();

  // What the window does now: show the offer once the interface has been
  // silent for the patience, take it away once the interface answers again.
  Action tick(Clock::time_point now);
  // The user answered the offer. Waiting asks again after another patience
  // if the interface is still silent; a reload starts over with a new page.
  void offer_answered(bool reload, Clock::time_point now);

  [[nodiscard]] bool offer_open() const { return offer_open_; }

 private:
  [[nodiscard]] std::optional<Clock::time_point> silent_since() const;

  std::chrono::milliseconds patience_;
  std::optional<Clock::time_point> ping_since_;
  std::optional<Clock::time_point> unresponsive_since_;
  std::optional<Clock::time_point> quiet_until_;
  bool offer_open_ = false;
  bool script_dialog_ = false;
};

}  // namespace quorvane::shell
