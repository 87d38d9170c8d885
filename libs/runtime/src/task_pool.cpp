#include "runtime/task_pool.hpp"

#include <system_error>
#include <thread>

namespace quorvane::runtime {

bool start_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

TaskPool::TaskPool(Options options) : options_(options) {}

TaskPool::~TaskPool() {
  std::unique_lock lk(m_);
  stopping_ = true;
  work_cv_.notify_all();
  stall_cv_.notify_all();
  done_cv_.wait(lk, [&] { return threads_ == 0; });
}

bool TaskPool::start(std::unique_lock<std::mutex>& lk, void (TaskPool::*body)()) {
  ++threads_;
  lk.unlock();
  const bool started = start_thread([this, body] { (this->*body)(); });
  lk.lock();
  if (!started) {
    --threads_;
    done_cv_.notify_all();
  }
  return started;
}

bool TaskPool::spawn(std::function<void()> task) {
  std::unique_lock lk(m_);
  if (stopping_) return false;
  queue_.push_back(std::move(task));
  // Idle workers each take one queued task; start a thread for the rest.
  if (idle_ >= queue_.size()) {
    work_cv_.notify_one();
    return true;
  }
  if (workers_ < options_.max_threads) {
    ++workers_;
    if (start(lk, &TaskPool::worker)) return true;
    --workers_;
  }
  if (!watching_) {
    watching_ = true;
    if (!start(lk, &TaskPool::watch_stalls)) watching_ = false;
  }
  stall_cv_.notify_one();
  if (workers_ > 0) return true;  // a running worker takes it in turn
  // Nothing will ever run it. The task may have been taken meanwhile only
  // by a worker, and there is none.
  queue_.pop_back();
  return false;
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lk(m_);
  return workers_;
}

void TaskPool::watch_stalls() {
  std::unique_lock lk(m_);
  std::uint64_t seen = taken_;
  while (!stopping_) {
    if (queue_.empty()) {
      stall_cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
      seen = taken_;
      continue;
    }
    stall_cv_.wait_for(lk, options_.stall);
    if (stopping_) break;
    if (!queue_.empty() && taken_ == seen && idle_ == 0 &&
        workers_ < options_.max_stalled_threads) {
      ++workers_;
      if (!start(lk, &TaskPool::worker)) --workers_;
    }
    seen = taken_;
  }
  watching_ = false;
  --threads_;
  done_cv_.notify_all();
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
      if (!woke && workers_ > options_.min_threads) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++taken_;
    lk.unlock();
    try {
      task();
    } catch (...) {
      escaped_.fetch_add(1);
    }
    task = nullptr;  // destroy captures outside the lock
    lk.lock();
  }
  --workers_;
  --threads_;
  // Notify under the lock: the destructor may free the pool as soon as it
  // sees threads_ == 0.
  done_cv_.notify_all();
}

}  // namespace quorvane::runtime
