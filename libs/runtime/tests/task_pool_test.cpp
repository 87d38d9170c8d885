#include "runtime/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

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

// Beyond its bound the pool queues: the tasks all run, never on more
// threads than the bound while they make progress.
TEST(TaskPool, QueuesBeyondItsBound) {
  constexpr int kTasks = 200;
  std::atomic<int> running{0}, most{0}, finished{0};
  {
    TaskPool pool(TaskPool::Options{.min_threads = 1, .max_threads = 4, .max_stalled_threads = 4});
    for (int i = 0; i < kTasks; ++i) {
      EXPECT_TRUE(pool.spawn([&] {
        const int now = running.fetch_add(1) + 1;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(1ms);
        running.fetch_sub(1);
        finished.fetch_add(1);
      }));
    }
    EXPECT_LE(pool.thread_count(), 4u);
  }
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_LE(most.load(), 4);
}

// Every worker waits for a task still queued behind them: the pool starts
// one more thread rather than stand still.
TEST(TaskPool, TasksWaitingOnQueuedTasksDoNotStarveIt) {
  std::latch freed(1);
  std::atomic<int> waited{0};
  TaskPool pool(TaskPool::Options{.min_threads = 1, .max_threads = 2, .stall = 10ms});
  for (int i = 0; i < 2; ++i) {
    pool.spawn([&] {
      freed.wait();
      waited.fetch_add(1);
    });
  }
  pool.spawn([&] { freed.count_down(); });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (waited.load() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(waited.load(), 2);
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
