#include "runtime/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;

// Every task blocks until all of them are running at once. A pool with a
// fixed number of threads would never let the last ones start.
TEST(TaskPool, ManyBlockedTasksDoNotStarveTheRest) {
  constexpr int kTasks = 64;
  std::latch all_running(kTasks);
  std::atomic<int> finished{0};
  {
    TaskPool pool(TaskPool::Options{.min_threads = 1, .idle_timeout = 100ms});
    for (int i = 0; i < kTasks; ++i) {
      pool.spawn([&] {
        all_running.count_down();
        all_running.wait();
        finished.fetch_add(1);
      });
    }
  }  // the destructor waits for every task
  EXPECT_EQ(finished.load(), kTasks);
}

TEST(TaskPool, ExceptionDoesNotKillTheWorker) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(TaskPool::Options{.min_threads = 1, .idle_timeout = 1s});
    pool.spawn([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 10; ++i) pool.spawn([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 10);
}

TEST(TaskPool, IdleWorkersAboveTheMinimumEnd) {
  TaskPool pool(TaskPool::Options{.min_threads = 1, .idle_timeout = 20ms});
  std::latch go(1);
  for (int i = 0; i < 8; ++i) pool.spawn([&] { go.wait(); });
  EXPECT_GE(pool.thread_count(), 8u);
  go.count_down();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace quorvane::runtime
