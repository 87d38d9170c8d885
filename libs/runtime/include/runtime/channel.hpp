#pragma once
// BoundedChannel<T>: a multi-producer, multi-consumer FIFO queue with a fixed
// capacity. send() blocks while the queue is full; receivers can wait with a
// time limit. close() wakes everyone: senders fail, receivers drain what is
// left and then see kClosed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane::runtime {

enum class RecvStatus { kValue, kTimeout, kClosed };

template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Blocks while full. False when the channel is closed (the value is dropped).
  bool send(T value) {
    std::unique_lock lk(m_);
    not_full_.wait(lk, [&] { return closed_ || queue_.size() < capacity_; });
    if (closed_) return false;
    queue_.push_back(std::move(value));
    lk.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Never blocks. False when full or closed.
  bool try_send(T value) {
    std::unique_lock lk(m_);
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(value));
    lk.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Blocks until a value arrives or the channel is closed and empty.
  std::optional<T> recv() {
    std::unique_lock lk(m_);
    not_empty_.wait(lk, [&] { return closed_ || !queue_.empty(); });
    return take(lk);
  }

  // Waits at most `timeout`. `out` is set only with kValue.
  template <class Rep, class Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, T& out) {
    std::unique_lock lk(m_);
    if (!not_empty_.wait_for(lk, timeout, [&] { return closed_ || !queue_.empty(); }))
      return RecvStatus::kTimeout;
    auto v = take(lk);
    if (!v) return RecvStatus::kClosed;
    out = std::move(*v);
    return RecvStatus::kValue;
  }

  // Never waits: kTimeout when nothing is queued. `out` is set only with kValue.
  RecvStatus try_recv(T& out) {
    std::unique_lock lk(m_);
    auto v = take(lk);
    if (!v) return closed_ ? RecvStatus::kClosed : RecvStatus::kTimeout;
    out = std::move(*v);
    return RecvStatus::kValue;
  }

  void close() {
    {
      std::lock_guard lk(m_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  [[nodiscard]] bool closed() const {
    std::lock_guard lk(m_);
    return closed_;
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lk) {
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    not_full_.notify_one();
    return v;
  }

  const std::size_t capacity_;
  mutable std::mutex m_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace quorvane::runtime
