/*
 * Checks that make_app_state carries its options into the shared state, starts the channel and
 * watcher tables empty, and limits how many spawn permits are out at once.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvane::app {
namespace {

using namespace std::chrono_literals;

TEST(AppState, InitialValues) {
  auto state = make_app_state(
      {"/data/terminal-history", nullptr, nullptr, std::uint16_t{4242}, "/home/u", "/data"});
  EXPECT_EQ(state->sessions->history_dir(), "/data/terminal-history");
  // The first star opens the lock result, the second reaches the guarded value.
  EXPECT_EQ(**state->server_port.lock(), std::optional<std::uint16_t>(4242));
  EXPECT_EQ(state->default_dir, "/home/u");
  EXPECT_EQ(state->data_dir, "/data");
  EXPECT_TRUE((**state->channel_ready.lock()).empty());
  EXPECT_TRUE((**state->watchers.lock()).empty());
}

// Three sessions may be starting at once; a fourth waits for a permit.
TEST(AppState, ThreeSpawnPermits) {
  auto state = make_app_state({});
  std::vector<runtime::TimedSemaphore::Permit> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::move(*state->spawn_semaphore->acquire_for(10ms)));
  EXPECT_FALSE(state->spawn_semaphore->acquire_for(10ms));
  // Destroying a permit returns it, so the next acquire succeeds within its 10 ms.
  held.pop_back();
  EXPECT_TRUE(state->spawn_semaphore->acquire_for(10ms));
}

}  // namespace
}  // namespace quorvane::app
