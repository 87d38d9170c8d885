#include "../gtk/main_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane::shell {
namespace {

TEST(OnMain, RunsOnlyOnTheMainThread) {
  std::thread::id ran_on;
  on_main([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id()) << "on the main thread it runs at once";

  // The main loop is idle here, so a pool thread could take the main context
  // for itself: the work must still wait for the main thread.
  ran_on = {};
  std::thread pool([&] {
    EXPECT_FALSE(on_main_thread());
    on_main([&] { ran_on = std::this_thread::get_id(); });
  });
  pool.join();
  EXPECT_EQ(ran_on, std::thread::id());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvane::shell
