#pragma once
// TaskPool: an elastic thread pool for tasks that may block.
//
// A task never waits behind another one: when no worker is idle, spawn()
// starts a new thread. Workers above `min_threads` that stay idle for
// `idle_timeout` end. Command handlers run here, and some of them block for
// seconds (a spawn-permit wait, a whole chat stream), so a fixed-size pool
// could starve or deadlock.
//
// Tasks own their error handling: an exception that escapes a task is
// swallowed so the worker survives, and counted in escaped_exceptions().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvane::runtime {

class TaskPool {
 public:
  struct Options {
    std::size_t min_threads = 2;
    std::chrono::milliseconds idle_timeout{10'000};
  };

  TaskPool() : TaskPool(Options{}) {}
  explicit TaskPool(Options options);
  // Runs every queued task to its end, then joins all workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Never blocks. Tasks spawned after shutdown began are dropped.
  void spawn(std::function<void()> task);

  [[nodiscard]] std::size_t thread_count() const;
  [[nodiscard]] std::size_t escaped_exceptions() const { return escaped_.load(); }

 private:
  void worker();

  const Options options_;
  mutable std::mutex m_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> escaped_{0};
};

}  // namespace quorvane::runtime
