#include "runtime/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace quorvane::runtime {
namespace {

TEST(Guarded, HolderThatThrowsPoisonsTheLock) {
  Guarded<std::string> g(std::string("before"));
  try {
    auto guard = g.lock();
    ASSERT_TRUE(guard);
    **guard = "half-written";
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.poisoned());
  auto again = g.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "poisoned lock: another task failed inside");
  // A caller that must go on still gets the value, and the poison stays.
  EXPECT_EQ(*g.lock_ignoring_poison(), "half-written");
  EXPECT_TRUE(g.poisoned());
}

TEST(Guarded, NormalReleaseKeepsTheLockUsable) {
  Guarded<int> g(1);
  { **g.lock() += 1; }
  { **g.lock() += 1; }
  EXPECT_FALSE(g.poisoned());
  EXPECT_EQ(**g.lock(), 3);
}

// A guard taken while an exception is already in flight (in a catch-cleanup
// path) must not be blamed for that older exception.
TEST(Guarded, GuardTakenDuringUnwindingIsNotBlamed) {
  Guarded<int> g(0);
  struct Cleanup {
    Guarded<int>* g;
    ~Cleanup() { **g->lock() = 7; }
  };
  try {
    Cleanup c{&g};
    throw std::runtime_error("unrelated");
  } catch (...) {
  }
  EXPECT_FALSE(g.poisoned());
  EXPECT_EQ(**g.lock(), 7);
}

TEST(Guarded, KnowsWhichThreadHoldsIt) {
  Guarded<int> g(0);
  EXPECT_FALSE(g.held_by_current_thread());
  auto guard = g.lock();
  EXPECT_TRUE(g.held_by_current_thread());
  bool other_thinks_it_holds = true;
  std::thread([&] { other_thinks_it_holds = g.held_by_current_thread(); }).join();
  EXPECT_FALSE(other_thinks_it_holds);
}

TEST(Guarded, LockForTimesOutWhileHeld) {
  Guarded<int> g(0);
  auto held = g.lock();
  bool timed_out = false;
  std::thread([&] {
    auto r = g.lock_for(std::chrono::milliseconds(20));
    timed_out = !r && r.error().text.empty();
  }).join();
  EXPECT_TRUE(timed_out);
}

}  // namespace
}  // namespace quorvane::runtime
