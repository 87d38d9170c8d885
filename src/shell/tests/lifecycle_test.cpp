#include "shell/lifecycle.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

class FakeWindow : public WindowControl {
 public:
  explicit FakeWindow(bool present = true) : present_(present) {}
  [[nodiscard]] bool exists() const override { return present_; }
  void show() override { calls.push_back("show"); }
  void focus() override { calls.push_back("focus"); }
  void hide() override { calls.push_back("hide"); }
  void unminimize() override { calls.push_back("unminimize"); }
  std::vector<std::string> calls;

 private:
  bool present_;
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
  FakeWindow none(false);
  on_tray_icon_event({}, none);
  EXPECT_TRUE(none.calls.empty());
}

QuitHooks hooks(std::vector<std::string>& emitted, std::promise<int>& exited,
                std::chrono::milliseconds wait) {
  QuitHooks h;
  h.emit = [&](std::string_view e) { emitted.emplace_back(e); };
  h.exit = [&](int code) { exited.set_value(code); };
  h.watchdog = wait;
  return h;
}

TEST(Tray, MenuShowAndUnknownIds) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  FakeWindow w;
  on_tray_menu_event("show", w, hooks(emitted, exited, {}));
  EXPECT_EQ(w.calls, (Calls{"show", "focus"}));
  for (const char* id : {"Show", "QUIT", "", "hide"})
    on_tray_menu_event(id, w, hooks(emitted, exited, {}));
  EXPECT_EQ(w.calls.size(), 2u);
  EXPECT_TRUE(emitted.empty());
}

TEST(Tray, QuitAsksTheInterfaceThenTheWatchdogExits) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  auto code = exited.get_future();
  FakeWindow w;
  on_tray_menu_event("quit", w, hooks(emitted, exited, std::chrono::milliseconds(5)));
  EXPECT_EQ(emitted, (std::vector<std::string>{"app-quit-requested"}));
  ASSERT_EQ(code.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
}

TEST(Tray, QuitWithoutAWindowExitsAtOnce) {
  std::vector<std::string> emitted;
  std::promise<int> exited;
  auto code = exited.get_future();
  FakeWindow none(false);
  on_tray_menu_event("quit", none, hooks(emitted, exited, std::chrono::hours(1)));
  ASSERT_EQ(code.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(code.get(), 0);
  EXPECT_TRUE(emitted.empty());
}

TEST(WindowLifeCycle, CloseHidesAndASecondLaunchRestores) {
  FakeWindow w;
  EXPECT_TRUE(on_close_requested(w));
  EXPECT_EQ(w.calls, Calls{"hide"});
  w.calls.clear();
  focus_main_window(w);
  EXPECT_EQ(w.calls, (Calls{"unminimize", "show", "focus"}));
  FakeWindow none(false);
  focus_main_window(none);
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
}  // namespace quorvane::shell
