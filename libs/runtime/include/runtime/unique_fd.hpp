#pragma once
// The one owner of a file descriptor and the one way to say a failed system
// call's errno.

#include <string>
#include <utility>

namespace quorvane::runtime {

// "Description (os error N)" for an errno value: the system's message, then
// its number, as every error text of the program gives it.
[[nodiscard]] std::string describe_errno(int code);

// Closes its descriptor when it goes; moves, never copies.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now: 0, or the errno of a failed close. EINTR counts as closed,
  // since Linux has released the descriptor by then.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace quorvane::runtime
