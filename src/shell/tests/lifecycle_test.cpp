/*
 * These tests follow the ways a window is shown, hidden or left for good: tray icon, tray menu,
 * close button and a second launch. The handlers act on a WindowControl and on QuitHooks, so a
 * fake window and a few captured variables show everything they do. Quitting with a window present
 * emits a request to the interface and arms a QuitWatchdog, which exits when its time runs out
 * unless it is postponed or cancelled.
 */
#include "shell/lifecycle.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

// Records calls in order, but they do not change its state: a window built as minimised still
// reports so after unminimize.
class FakeWindow : public WindowControl {
 public:
  explicit FakeWindow(bool present = true, bool minimized = false)
      : present_(present), minimized_(minimized) {}
  [[nodiscard]] bool exists() const override { return present_; }
  void show() override { calls.push_back("show"); }
  void focus() override { calls.push_back("focus"); }
  void hide() override { calls.push_back("hide"); }
  void unminimize() override { calls.push_back("unminimize"); }
  [[nodiscard]] bool minimized() const override { return minimized_; }
  std::vector<std::string> calls;

 private:
  bool present_;
  bool minimized_;
};

using Calls = std::vector<std::string>;

TEST(Tray, OnlyTheReleaseOfALeftClickShowsTheWindow) {
  using K = TrayIconEvent::Kind;
  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  const Case cases[] = {
      {{K::kClick, MouseButton::kLeft, ButtonState::kUp}, true},
      {{K::kClick, MouseButton::kLeft, ButtonState::kDown}, false},
      {{K::kClick, MouseButton::kRight, ButtonState::kUp}, false},
      {{K::kClick, MouseButton::kMiddle, ButtonState::kUp}, false},
      {{K::kDoubleClick, MouseButton::kLeft, ButtonState::kUp}, false},
      {{K::kEnter, MouseButton::kLeft, ButtonState::kUp}, false},
      {{K::kMove, MouseButton::kLeft, ButtonState::kUp}, false},
      {{K::kLeave, MouseButton::kLeft, ButtonState::kUp}, false},
  };
  for (const auto& c : cases) {
    FakeWindow w;
    on_tray_icon_event(c.event, w);
    // Show then focus; never restored from the minimised state on this road.
    EXPECT_EQ(w.calls, (c.shows ? Calls{"show", "focus"} : Calls{}));
  }
  // A default event does show a window, as MenuShowAndUnknownIds relies on, so the empty list here
  // comes from the missing window alone.
  FakeWindow none(false);
  on_tray_icon_event({}, none);
  EXPECT_TRUE(none.calls.empty());
}

// The hooks hold references, so emitted and exited must outlive them. A promise takes one value
// only: a second exit would throw instead of passing unnoticed.
QuitHooks hooks(std::vector<std::string>& emitted, std::promise<int>& exited,
                QuitWatchdog* watchdog = nullptr, std::chrono::milliseconds wait = {}) {
  QuitHooks h;
  h.emit = [&](std::string_view e) { emitted.emplace_back(e); };
  h.exit = [&](int code) { exited.set_value(code); };
  h.watchdog = watchdog;
  h.wait = wait;
  return h;
}

TEST(Tray, MenuShowAndUnknownIds) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  // Focus would restore a minimised window; only a second launch does that.
  FakeWindow minimized(true, true);
  on_tray_menu_event("show", minimized, hooks(emitted, exited));
  on_tray_icon_event({}, minimized);
  // One "show" comes from the menu and one from the icon, neither followed by "focus".
  EXPECT_EQ(minimized.calls, (Calls{"show", "show"}));
  FakeWindow w;
  on_tray_menu_event("show", w, hooks(emitted, exited));
  EXPECT_EQ(w.calls, (Calls{"show", "focus"}));
  // Ids are matched exactly and by case, so "Show" and "QUIT" do nothing, and the two calls from
  // before remain the only ones.
  for (const char* id : {"Show", "QUIT", "", "hide"})
    on_tray_menu_event(id, w, hooks(emitted, exited));
  EXPECT_EQ(w.calls.size(), 2u);
  EXPECT_TRUE(emitted.empty());
}

TEST(Tray, QuitAsksTheInterfaceThenTheWatchdogExits) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  auto code = exited.get_future();
  // Declared after exited and so destroyed before it, which keeps the watchdog's callback from
  // reaching a dead promise.
  QuitWatchdog dog([&](int c) { exited.set_value(c); });
  FakeWindow w;
  on_tray_menu_event("quit", w, hooks(emitted, exited, &dog, std::chrono::milliseconds(5)));
  EXPECT_EQ(emitted, (std::vector<std::string>{"app-quit-requested"}));
  // The ten seconds are only an upper limit for a slow machine; the wait ends as soon as the 5 ms
  // watchdog fires.
  ASSERT_EQ(code.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
  EXPECT_FALSE(dog.remaining());
}

TEST(Tray, QuitWithoutAWindowExitsAtOnce) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  auto code = exited.get_future();
  QuitWatchdog dog([](int) { FAIL() << "the watchdog must not run"; });
  FakeWindow none(false);
  on_tray_menu_event("quit", none, hooks(emitted, exited, &dog, std::chrono::hours(1)));
  // Waiting zero seconds demands that the exit has already happened inside the call. The one-hour
  // wait would show up as a pending watchdog below.
  ASSERT_EQ(code.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
  EXPECT_TRUE(emitted.empty());
  EXPECT_FALSE(dog.remaining());
}

// The interface holds a quit while the user decides about unsaved edits.
TEST(QuitWatchdogTest, PostponeMovesTheEndAndCancelDropsIt) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  std::promise<int> exited;
  auto code = exited.get_future();
  QuitWatchdog dog([&](int c) { exited.set_value(c); });

  // Nothing pending: nothing to postpone or cancel.
  EXPECT_FALSE(dog.postpone(milliseconds(10)));
  EXPECT_FALSE(dog.cancel());
  EXPECT_FALSE(dog.remaining());

  ASSERT_TRUE(dog.arm(hours(1)));
  // A postponement never reaches past the limit, and is never negative.
  ASSERT_TRUE(dog.postpone(hours(5)));
  // The five hours asked for are cut to the limit. The lower bound leaves ten seconds for the time
  // that passes between postponing and reading.
  EXPECT_LE(*dog.remaining(), kQuitPostponeLimit);
  EXPECT_GT(*dog.remaining(), kQuitPostponeLimit - std::chrono::seconds(10));
  ASSERT_TRUE(dog.cancel());
  EXPECT_FALSE(dog.remaining());
  EXPECT_FALSE(dog.cancel());

  // Armed again after a cancel, and a postponement can also bring the end closer.
  ASSERT_TRUE(dog.arm(hours(1)));
  // A negative wait counts as no wait, so the hour just armed ends now and the code arrives.
  ASSERT_TRUE(dog.postpone(milliseconds(-5)));
  ASSERT_EQ(code.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
  // Once the watchdog has fired, nothing is pending, so it refuses as it did before it was armed.
  EXPECT_FALSE(dog.postpone(milliseconds(10)));
}

// The inner scope destroys the watchdog with an hour left. Its destructor must drop the pending
// exit, neither running it early nor waiting for it.
TEST(QuitWatchdogTest, DestroyingAPendingWatchdogDoesNotExit) {
  int exits = 0;
  {
    QuitWatchdog dog([&](int) { ++exits; });
    ASSERT_TRUE(dog.arm(std::chrono::hours(1)));
  }
  EXPECT_EQ(exits, 0);
}

TEST(WindowLifeCycle, CloseHidesAndASecondLaunchRestores) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  QuitWatchdog dog([](int) { FAIL() << "closing with a tray must not quit"; });
  FakeWindow w(true, true);
  EXPECT_TRUE(on_close_requested(w, true, hooks(emitted, exited, &dog, std::chrono::hours(1))));
  EXPECT_EQ(w.calls, Calls{"hide"});
  EXPECT_TRUE(emitted.empty());
  EXPECT_FALSE(dog.remaining());
  // Clearing the list leaves only the calls of the second launch to compare.
  w.calls.clear();
  // Unlike the tray, this restores a minimised window, and does so before showing and focusing it.
  focus_main_window(w);
  EXPECT_EQ(w.calls, (Calls{"unminimize", "show", "focus"}));
  FakeWindow none(false);
  focus_main_window(none);
  EXPECT_TRUE(none.calls.empty());
}

// Where no tray could bring the window back, closing it is quitting.
TEST(WindowLifeCycle, CloseWithoutATrayTakesTheQuitRoad) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  auto code = exited.get_future();
  QuitWatchdog dog([&](int c) { exited.set_value(c); });
  FakeWindow w;
  // The window is hidden at once in this case too, while the exit waits for the watchdog, giving
  // the interface time to answer the request.
  EXPECT_TRUE(
      on_close_requested(w, false, hooks(emitted, exited, &dog, std::chrono::milliseconds(5))));
  EXPECT_EQ(w.calls, Calls{"hide"});
  EXPECT_EQ(emitted, (std::vector<std::string>{"app-quit-requested"}));
  ASSERT_EQ(code.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
}

}  // namespace
}  // namespace quorvane::shell
