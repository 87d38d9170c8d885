#pragma once
// One-shot values: a sender that delivers at most one value to one receiver.
// Dropping the sender without sending closes the slot, so a waiting receiver
// learns that nothing will come instead of waiting forever.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/channel.hpp"

namespace quorvane::runtime {

namespace detail {
template <class T>
struct OneShotSlot {
  std::mutex m;
  std::condition_variable cv;
  std::optional<T> value;
  bool closed = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotSlot<T>> slot) : slot_(std::move(slot)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      close();
      slot_ = std::move(o.slot_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // False when already used.
  bool send(T value) {
    if (!slot_) return false;
    {
      std::lock_guard lk(slot_->m);
      slot_->value = std::move(value);
      slot_->closed = true;
    }
    slot_->cv.notify_all();
    slot_.reset();
    return true;
  }

 private:
  void close() {
    if (!slot_) return;
    {
      std::lock_guard lk(slot_->m);
      slot_->closed = true;
    }
    slot_->cv.notify_all();
    slot_.reset();
  }
  std::shared_ptr<detail::OneShotSlot<T>> slot_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotSlot<T>> slot) : slot_(std::move(slot)) {}

  // kValue with `out` set, kClosed when the sender went away without sending,
  // kTimeout when nothing came in time.
  template <class Rep, class Period>
  RecvStatus recv_for(std::chrono::duration<Rep, Period> timeout, T& out) {
    std::unique_lock lk(slot_->m);
    if (!slot_->cv.wait_for(lk, timeout, [&] { return slot_->closed; })) return RecvStatus::kTimeout;
    if (!slot_->value) return RecvStatus::kClosed;
    out = std::move(*slot_->value);
    slot_->value.reset();
    return RecvStatus::kValue;
  }

  std::optional<T> recv() {
    std::unique_lock lk(slot_->m);
    slot_->cv.wait(lk, [&] { return slot_->closed; });
    return std::exchange(slot_->value, std::nullopt);
  }

 private:
  std::shared_ptr<detail::OneShotSlot<T>> slot_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto slot = std::make_shared<detail::OneShotSlot<T>>();
  return {OneShotSender<T>(slot), OneShotReceiver<T>(slot)};
}

}  // namespace quorvane::runtime
