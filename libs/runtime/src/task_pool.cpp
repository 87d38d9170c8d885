#include "runtime/task_pool.hpp"

#include <thread>

namespace quorvane::runtime {

TaskPool::TaskPool(Options options) : options_(options) {}

TaskPool::~TaskPool() {
  std::unique_lock lk(m_);
  stopping_ = true;
  work_cv_.notify_all();
  done_cv_.wait(lk, [&] { return threads_ == 0; });
}

void TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lk(m_);
  if (stopping_) return;
  queue_.push_back(std::move(task));
  // Idle workers each take one queued task; start a thread for the rest.
  if (idle_ >= queue_.size()) {
    work_cv_.notify_one();
    return;
  }
  ++threads_;
  lk.unlock();
  std::thread([this] { worker(); }).detach();
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lk(m_);
  return threads_;
}

void TaskPool::worker() {
  std::unique_lock lk(m_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      const bool woke = work_cv_.wait_for(lk, options_.idle_timeout,
                                          [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke && threads_ > options_.min_threads) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    try {
      task();
    } catch (...) {
      escaped_.fetch_add(1);
    }
    task = nullptr;  // destroy captures outside the lock
    lk.lock();
  }
  --threads_;
  // Notify under the lock: the destructor may free the pool as soon as it
  // sees threads_ == 0.
  done_cv_.notify_all();
}

}  // namespace quorvane::runtime
