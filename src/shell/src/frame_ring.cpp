/*
 * Hands out space in a shared memory mapping, first in, first out: place copies bytes into the
 * next free stretch and release frees the oldest one. regions_ holds the offset and length of the
 * live placements, oldest first, and head_ is the offset just past the newest. The ring owns the
 * descriptor and the mapping, and no lock is taken, so callers must not overlap their calls.
 */
#include "shell/frame_ring.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvane::shell {

Result<FrameRing> FrameRing::create(std::size_t size) {
  const int fd = ::memfd_create("quorvane-frames", MFD_CLOEXEC);
  if (fd < 0) return fail(std::string("frame ring: ") + std::strerror(errno));
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return fail(std::string("frame ring: ") + std::strerror(e));
  }
  void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) {
    const int e = errno;
    ::close(fd);
    return fail(std::string("frame ring: ") + std::strerror(e));
  }
  return FrameRing(fd, static_cast<unsigned char*>(at), size);
}

FrameRing::FrameRing(FrameRing&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      head_(std::exchange(other.head_, 0)),
      regions_(std::move(other.regions_)) {}

FrameRing& FrameRing::operator=(FrameRing&& other) noexcept {
  if (this != &other) {
    // The ring's own mapping must go before its pointer and size are overwritten.
    close();
    fd_ = std::exchange(other.fd_, -1);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    head_ = std::exchange(other.head_, 0);
    regions_ = std::move(other.regions_);
  }
  return *this;
}

FrameRing::~FrameRing() { close(); }

void FrameRing::close() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_);
  if (fd_ >= 0) ::close(fd_);
  bytes_ = nullptr;
  fd_ = -1;
}

std::optional<std::size_t> FrameRing::place(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n > size_) return std::nullopt;
  std::size_t at = 0;
  if (regions_.empty()) {
    at = 0;
  } else {
    const std::size_t oldest = regions_.front().first;
    if (head_ > oldest) {
      // Free: [head_, size_) and [0, oldest).
      if (size_ - head_ >= n) {
        // A placement is never split. With size 100 and [40, 90) live, 10 bytes go to 90, 30 bytes
        // go to 0, and 50 are refused.
        at = head_;
      } else if (oldest >= n) {
        at = 0;
      } else {
        return std::nullopt;
      }
    } else {
      // Free: [head_, oldest) only.
      if (oldest - head_ < n) return std::nullopt;
      at = head_;
    }
  }
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (n > 0) std::memcpy(bytes_ + at, bytes.data(), n);
  regions_.emplace_back(at, n);
  head_ = at + n;
  return at;
}

void FrameRing::release() {
  if (regions_.empty()) return;
  regions_.pop_front();
  // With nothing live, starting at 0 again offers the whole size as one stretch.
  if (regions_.empty()) head_ = 0;
}

}  // namespace quorvane::shell
