/*
 * Plays small timelines of key presses and save requests against a UserInputLedger and checks
 * which requests are granted. Each case is a list of steps with times in milliseconds, run in
 * order on a ledger of its own. The times are passed in, so nothing sleeps.
 */
#include "shell/user_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

using Clock = UserInputLedger::Clock;
using std::chrono::milliseconds;

// One step of a case: something the user did, or a request that takes it.
struct Step {
  enum Op { kKey, kSaveKeys, kTakeSave } op;
  int ms;               // since the case began
  // Read for kTakeSave steps alone; the key steps leave it at its default.
  bool expect = false;  // what a take answers
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(UserInputLedger, ASaveTakesOneFreshPressOfTheSaveKeys) {
  using S = Step;
  // A press is spent by the request it serves: two presses at 0 and 10 ms grant the takes at 20
  // and 30, and the one at 40 finds none left. Other keys neither grant a save nor use up a press,
  // and after 1001 ms a press is too old.
  const Case cases[] = {
      {"the save keys serve one save",
       {{S::kSaveKeys, 0}, {S::kTakeSave, 20, true}, {S::kTakeSave, 30, false}}},
      {"another key serves no save", {{S::kKey, 0}, {S::kTakeSave, 10, false}}},
      {"keys typed after the save keys leave them fresh",
       {{S::kSaveKeys, 0}, {S::kKey, 10}, {S::kKey, 20}, {S::kTakeSave, 30, true}}},
      {"two presses serve two saves",
       {{S::kSaveKeys, 0},
        {S::kSaveKeys, 10},
        {S::kTakeSave, 20, true},
        {S::kTakeSave, 30, true},
        {S::kTakeSave, 40, false}}},
      {"the save keys too long ago serve none", {{S::kSaveKeys, 0}, {S::kTakeSave, 1001, false}}},
      {"nothing pressed serves nothing", {{S::kTakeSave, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new ledger for every case, so that an unspent press cannot serve the next one.
    UserInputLedger ledger;
    // Read once per case: steps are offsets from this moment, so their distances are exact however
    // slowly the test runs.
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      const auto at = start + milliseconds(s.ms);
      switch (s.op) {
        case S::kKey:
          // The flag tells whether the press was the save keys; other keys are reported too.
          ledger.key_pressed(false, at);
          break;
        case S::kSaveKeys:
          ledger.key_pressed(true, at);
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
