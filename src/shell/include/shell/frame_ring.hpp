#pragma once
// FrameRing: shared memory that the program writes the page's frames into
// and the web process reads them from, so a batch crosses the process
// boundary as an offset and a length instead of a copy in a message. The
// pages stay mapped on both sides, which is what makes it fast: a fresh
// mapping per message costs more in page faults than the copy itself.
//
// Regions are placed one after another, wrapping to the start, and released
// in the order they were placed (the web process answers in order).
// Main thread only.

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/result.hpp"

namespace quorvane::shell {

class FrameRing {
 public:
  // A ring of `size` bytes in an anonymous memory file; fails with the
  // system's reason.
  static Result<FrameRing> create(std::size_t size);

  FrameRing(FrameRing&& other) noexcept;
  FrameRing& operator=(FrameRing&& other) noexcept;
  FrameRing(const FrameRing&) = delete;
  FrameRing& operator=(const FrameRing&) = delete;
  ~FrameRing();

  // The memory file, for handing to the web process (still owned here).
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] std::size_t size() const { return size_; }

  // Copies `bytes` into free room and returns where; nullopt when no
  // contiguous room is free now (or `bytes` is larger than the ring).
  std::optional<std::size_t> place(std::string_view bytes);
  // Frees the oldest placed region; nothing when none is placed.
  void release();
  [[nodiscard]] std::size_t placed() const { return regions_.size(); }

 private:
  FrameRing(int fd, unsigned char* bytes, std::size_t size) : fd_(fd), bytes_(bytes), size_(size) {}
  void close();

  int fd_ = -1;
  unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t head_ = 0;  // where the next region starts when it fits
  std::deque<std::pair<std::size_t, std::size_t>> regions_;  // offset, length; oldest first
};

}  // namespace quorvane::shell
