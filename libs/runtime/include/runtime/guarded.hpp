#pragma once
// Guarded<T>: a mutex that owns its value.
//
// A holder that leaves its scope by an exception marks the lock poisoned: the
// value may be half-changed, so every later lock() reports kPoisonedText
// instead of handing it out. The lock also knows which thread holds it, so
// code that may run while its own thread holds the lock (a crash hook) can
// avoid locking it twice.

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "runtime/result.hpp"

namespace quorvane::runtime {

inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
      owner_->holder_.store(std::thread::id{});
      owner_->mutex_.unlock();
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Guard(Guarded* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {
      owner_->holder_.store(std::this_thread::get_id());
    }
    Guarded* owner_;
    int exceptions_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Blocks until the lock is free. Fails with kPoisonedText when a previous
  // holder left by an exception.
  [[nodiscard]] Result<Guard> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return fail(kPoisonedText);
    }
    return Guard(this);
  }

  // Like lock() but gives up after `timeout`; an Error with an empty text
  // means the wait timed out.
  template <class Rep, class Period>
  [[nodiscard]] Result<Guard> lock_for(std::chrono::duration<Rep, Period> timeout) {
    if (!mutex_.try_lock_for(timeout)) return fail("");
    if (poisoned_.load()) {
      mutex_.unlock();
      return fail(kPoisonedText);
    }
    return Guard(this);
  }

  // Blocks until the lock is free and hands the value out even when it is
  // poisoned, for the few callers that must go on (saving the user's tabs
  // at quit). The poison stays.
  [[nodiscard]] Guard lock_ignoring_poison() {
    mutex_.lock();
    return Guard(this);
  }

  [[nodiscard]] bool poisoned() const { return poisoned_.load(); }
  // Marks the value as unusable, for a holder that failed in a way that did
  // not unwind through its guard (a task answered with an internal error).
  void poison() { poisoned_.store(true); }
  [[nodiscard]] bool held_by_current_thread() const {
    return holder_.load() == std::this_thread::get_id();
  }

 private:
  std::timed_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::atomic<std::thread::id> holder_{};
  T value_{};
};

}  // namespace quorvane::runtime
