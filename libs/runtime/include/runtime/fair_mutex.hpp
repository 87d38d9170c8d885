#pragma once
// FairMutex: a ticket lock. Waiters get the lock in the order in which they
// asked for it, which std::mutex does not promise. Used where call order
// matters, such as keystrokes that must reach a shell in the order sent.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quorvane::runtime {

class FairMutex {
 public:
  void lock() {
    std::unique_lock lk(m_);
    const std::uint64_t ticket = next_ticket_++;
    cv_.wait(lk, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard lk(m_);
      ++serving_;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace quorvane::runtime
