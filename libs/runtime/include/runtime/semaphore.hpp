#pragma once
// TimedSemaphore: a counting semaphore whose permits are RAII values, so a
// permit can move to another thread (a session reader gives back the spawn
// permit that create_session took) and is returned however its holder ends.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <semaphore>
#include <utility>

namespace quorvane::runtime {

class TimedSemaphore : public std::enable_shared_from_this<TimedSemaphore> {
 public:
  static constexpr std::ptrdiff_t kMaxPermits = 1 << 16;

  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& o) noexcept : owner_(std::move(o.owner_)) {}
    Permit& operator=(Permit&& o) noexcept {
      if (this != &o) {
        release();
        owner_ = std::move(o.owner_);
      }
      return *this;
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    [[nodiscard]] bool held() const { return owner_ != nullptr; }
    void release() {
      if (auto owner = std::exchange(owner_, nullptr)) owner->sem_.release();
    }

   private:
    friend class TimedSemaphore;
    explicit Permit(std::shared_ptr<TimedSemaphore> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<TimedSemaphore> owner_;
  };

  static std::shared_ptr<TimedSemaphore> create(std::ptrdiff_t permits) {
    return std::shared_ptr<TimedSemaphore>(new TimedSemaphore(permits));
  }

  // Waits up to `timeout` for a permit; nullopt when none came free in time.
  template <class Rep, class Period>
  std::optional<Permit> acquire_for(std::chrono::duration<Rep, Period> timeout) {
    if (!sem_.try_acquire_for(timeout)) return std::nullopt;
    return Permit(shared_from_this());
  }
  std::optional<Permit> try_acquire() {
    if (!sem_.try_acquire()) return std::nullopt;
    return Permit(shared_from_this());
  }

 private:
  explicit TimedSemaphore(std::ptrdiff_t permits) : sem_(permits) {}
  std::counting_semaphore<kMaxPermits> sem_;
};

}  // namespace quorvane::runtime
