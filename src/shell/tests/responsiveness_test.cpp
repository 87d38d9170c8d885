/*
 * Drives ResponsivenessWatch on an invented clock, so a minute of silence costs no real time. The
 * fixture's loop sends the pings and ticks, while the tests put in answers, WebKit's verdict, a
 * script dialog or the user's reply to an offer. What counts is the list of actions that tick
 * returned, with the kNone results left out.
 */
#include "shell/responsiveness.hpp"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using Action = ResponsivenessWatch::Action;
using Clock = ResponsivenessWatch::Clock;

class Responsiveness : public ::testing::Test {
 protected:
  // The window's loop: a ping when one is due, then a tick, every second.
  std::vector<Action> run_for(std::chrono::seconds span) {
    std::vector<Action> seen;
    // The clock moves before the tick, so a 4s span ticks at 1, 2, 3 and 4. `now` is kept between
    // calls, so successive runs continue one timeline.
    for (auto end = now + span; now < end;) {
      now += 1s;
      if (watch.ping_due()) watch.ping_sent(now);
      if (auto a = watch.tick(now); a != Action::kNone) seen.push_back(a);
    }
    return seen;
  }
  ResponsivenessWatch watch{5s};
  Clock::time_point now{};
};

TEST_F(Responsiveness, AnAnswerWithinThePatienceNeverOffers) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(run_for(4s).empty());
    watch.answered();
  }
  EXPECT_FALSE(watch.offer_open());
}

TEST_F(Responsiveness, OneOfferOnceSilentThenWithdrawnWhenItAnswers) {
  // The first ping leaves at 1s, so five seconds of patience end at 6s; the 14 ticks after that
  // must not repeat the offer.
  EXPECT_EQ(run_for(20s), std::vector<Action>{Action::kOffer});
  EXPECT_TRUE(watch.offer_open());
  EXPECT_FALSE(watch.ping_due()) << "a second ping while the first has no answer";
  watch.answered();
  // answered() returns no action itself; the withdrawal comes out of the next tick.
  EXPECT_EQ(run_for(1s), std::vector<Action>{Action::kWithdraw});
  EXPECT_FALSE(watch.offer_open());
}

TEST_F(Responsiveness, WebKitsVerdictAloneOffers) {
  // No ping out: only WebKit says the process stopped answering.
  watch.web_process_responsive(false, now);
  // Patience counts from the verdict and its end is included: nothing at 4s, the offer at exactly
  // 5s.
  EXPECT_EQ(watch.tick(now + 4s), Action::kNone);
  EXPECT_EQ(watch.tick(now + 5s), Action::kOffer);
  watch.web_process_responsive(true, now + 6s);
  EXPECT_EQ(watch.tick(now + 6s), Action::kWithdraw);
}

TEST_F(Responsiveness, WaitingAsksAgainAfterAnotherPatience) {
  ASSERT_EQ(run_for(6s), std::vector<Action>{Action::kOffer});
  // false means the user chose to wait. The offer was made at 6s, so patience starts again there:
  // quiet up to 10s, the next offer at 11s.
  watch.offer_answered(false, now);
  EXPECT_TRUE(run_for(4s).empty());
  EXPECT_EQ(run_for(1s), std::vector<Action>{Action::kOffer});
}

TEST_F(Responsiveness, AReloadStartsOverWithTheNewPage) {
  ASSERT_EQ(run_for(6s), std::vector<Action>{Action::kOffer});
  watch.offer_answered(true, now);
  EXPECT_FALSE(watch.offer_open());
  EXPECT_TRUE(watch.ping_due()) << "the old page's ping is not waited for";
  // The new page answers its pings.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(run_for(1s).empty());
    watch.answered();
  }
}

TEST_F(Responsiveness, APagesOwnQuestionIsNotSilence) {
  // Both sources of silence are set up, an unanswered ping and WebKit's verdict, and the open
  // dialog has to outweigh them for the whole minute.
  watch.ping_sent(now);
  watch.script_dialog_opened();
  watch.web_process_responsive(false, now);
  EXPECT_TRUE(run_for(60s).empty()) << "the user reading an alert is offered a reload";
  // Once answered, a loop after it is silence again.
  watch.answered();
  EXPECT_EQ(run_for(6s), std::vector<Action>{Action::kOffer});
}

}  // namespace
}  // namespace quorvane::shell
