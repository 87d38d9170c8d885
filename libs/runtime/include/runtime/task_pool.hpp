#pragma once
// TaskPool: a bounded thread pool for tasks that may block.
//
// Up to `max_threads` workers run tasks as they come; beyond that tasks
// queue. Some tasks wait for others (a create_session for the spawn permit
// that a later signal_channel_ready frees), so a pool whose every worker
// waits must not stand still: while queued tasks make no progress for
// `stall`, one more worker starts, up to `max_stalled_threads` in all.
// Workers above `min_threads` that stay idle for `idle_timeout` end.
//
// A thread that cannot be made (a process limit, a loaded machine) never
// ends the program: the task waits for a running worker, or, with none,
// spawn() reports it was not taken.
//
// Tasks own their error handling: an exception that escapes a task is
// swallowed so the worker survives, and counted in escaped_exceptions().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvane::runtime {

class TaskPool {
 public:
  struct Options {
    std::size_t min_threads = 2;
    std::size_t max_threads = 64;
    std::size_t max_stalled_threads = 256;
    std::chrono::milliseconds stall{50};
    std::chrono::milliseconds idle_timeout{10'000};
  };

  TaskPool() : TaskPool(Options{}) {}
  explicit TaskPool(Options options);
  // Runs every queued task to its end, then joins all workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Never blocks. False when the task was dropped: shutdown has begun, or
  // no thread exists or could be made to run it.
  bool spawn(std::function<void()> task);

  [[nodiscard]] std::size_t thread_count() const;
  [[nodiscard]] std::size_t escaped_exceptions() const { return escaped_.load(); }

 private:
  void worker();
  void watch_stalls();
  // Starts a thread running `body`; called and returns with `lk` held.
  bool start(std::unique_lock<std::mutex>& lk, void (TaskPool::*body)());

  const Options options_;
  mutable std::mutex m_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::condition_variable stall_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;  // workers and the stall watcher
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  std::uint64_t taken_ = 0;  // tasks taken off the queue in all
  bool watching_ = false;
  bool stopping_ = false;
  std::atomic<std::size_t> escaped_{0};
};

// Runs `body` on a thread of its own, detached; false when no thread could
// be made.
bool start_thread(std::function<void()> body);

}  // namespace quorvane::runtime
