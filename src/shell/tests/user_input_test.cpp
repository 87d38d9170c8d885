#include "shell/user_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

using Clock = UserInputLedger::Clock;
using std::chrono::milliseconds;

// The View frame's place in the view.
constexpr ViewRect kFrame{100, 50, 400, 300};

// One step of a case: something the user did, or a request that takes it.
struct Step {
  enum Op { kPress, kRelease, kKey, kSaveKeys, kTakeClick, kTakeSave } op;
  int ms;  // since the case began
  double x = 0, y = 0;
  bool expect = false;  // what a take answers
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(UserInputLedger, ARequestTakesOneFreshPressOfTheRightKind) {
  using S = Step;
  const Case cases[] = {
      {"a click inside the frame serves one request",
       {{S::kPress, 0, 150, 60},
        {S::kRelease, 80},
        {S::kTakeClick, 120, 0, 0, true},
        {S::kTakeClick, 130, 0, 0, false}}},
      {"a click outside the frame (a tab, the rail) serves none",
       {{S::kPress, 0, 99, 60},
        {S::kRelease, 50},
        {S::kPress, 200, 150, 351},
        {S::kRelease, 250},
        {S::kTakeClick, 300, 0, 0, false}}},
      {"a click too long ago serves none",
       {{S::kPress, 0, 150, 60}, {S::kRelease, 50}, {S::kTakeClick, 1051, 0, 0, false}}},
      {"a press held long is fresh from its release",
       {{S::kPress, 0, 150, 60}, {S::kRelease, 3000}, {S::kTakeClick, 3100, 0, 0, true}}},
      {"a press still held counts from the press",
       {{S::kPress, 0, 150, 60}, {S::kTakeClick, 1001, 0, 0, false}}},
      {"two clicks serve two requests, a newer one outside does not hide an older one inside",
       {{S::kPress, 0, 150, 60},
        {S::kRelease, 10},
        {S::kPress, 20, 160, 70},
        {S::kRelease, 30},
        {S::kPress, 40, 10, 10},
        {S::kRelease, 50},
        {S::kTakeClick, 60, 0, 0, true},
        {S::kTakeClick, 70, 0, 0, true},
        {S::kTakeClick, 80, 0, 0, false}}},
      {"keys typed after the click leave it fresh",
       {{S::kPress, 0, 150, 60},
        {S::kRelease, 10},
        {S::kKey, 20},
        {S::kKey, 30},
        {S::kTakeClick, 40, 0, 0, true}}},
      {"the save keys serve one save and no click",
       {{S::kSaveKeys, 0},
        {S::kTakeClick, 10, 0, 0, false},
        {S::kTakeSave, 20, 0, 0, true},
        {S::kTakeSave, 30, 0, 0, false}}},
      {"a click or another key serves no save",
       {{S::kPress, 0, 150, 60},
        {S::kRelease, 10},
        {S::kKey, 20},
        {S::kTakeSave, 30, 0, 0, false},
        {S::kTakeClick, 40, 0, 0, true}}},
      {"the save keys too long ago serve none",
       {{S::kSaveKeys, 0}, {S::kTakeSave, 1001, 0, 0, false}}},
      {"nothing pressed serves nothing",
       {{S::kTakeClick, 0, 0, 0, false}, {S::kTakeSave, 0, 0, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserInputLedger ledger;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const auto at = start + milliseconds(s.ms);
      switch (s.op) {
        case S::kPress:
          ledger.pointer_pressed(s.x, s.y, at);
          break;
        case S::kRelease:
          ledger.pointer_released(at);
          break;
        case S::kKey:
          ledger.key_pressed(false, at);
          break;
        case S::kSaveKeys:
          ledger.key_pressed(true, at);
          break;
        case S::kTakeClick:
          EXPECT_EQ(ledger.take_click(kFrame, at), s.expect);
          break;
        case S::kTakeSave:
          EXPECT_EQ(ledger.take_save_keys(at), s.expect);
          break;
      }
    }
  }
}

}  // namespace
}  // namespace quorvane::shell
