#include "shell/frame_ring.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

namespace quorvane::shell {
namespace {

// What the web process sees: the memory file mapped a second time.
std::string read_back(const FrameRing& ring, std::size_t at, std::size_t n) {
  void* view = mmap(nullptr, ring.size(), PROT_READ, MAP_SHARED, ring.fd(), 0);
  EXPECT_NE(view, MAP_FAILED);
  std::string out(static_cast<const char*>(view) + at, n);
  munmap(view, ring.size());
  return out;
}

TEST(FrameRing, PlacesWrapsAndReleasesOldestFirst) {
  auto ring = FrameRing::create(100);
  ASSERT_TRUE(ring) << ring.error().text;
  EXPECT_EQ(ring->place(std::string(40, 'a')), 0u);
  EXPECT_EQ(ring->place(std::string(40, 'b')), 40u);
  EXPECT_EQ(ring->place(std::string(30, 'c')), std::nullopt);  // 20 left at the end, 0 at the start
  ring->release();                                             // the a's: 40 free at the start
  EXPECT_EQ(ring->place(std::string(30, 'c')), 0u);
  // After a wrap only the room up to the oldest region counts: [30, 40).
  EXPECT_EQ(ring->place(std::string(15, 'd')), std::nullopt);
  EXPECT_EQ(ring->place(std::string(11, 'e')), std::nullopt);
  EXPECT_EQ(ring->place(std::string(10, 'e')), 30u);
  EXPECT_EQ(read_back(*ring, 0, 40), std::string(30, 'c') + std::string(10, 'e'));
  EXPECT_EQ(read_back(*ring, 40, 40), std::string(40, 'b'));
  while (ring->placed() > 0) ring->release();
  EXPECT_EQ(ring->place(std::string(100, 'f')), 0u);  // empty again: the whole ring
}

TEST(FrameRing, RefusesMoreThanItHolds) {
  auto ring = FrameRing::create(64);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->place(std::string(65, 'x')), std::nullopt);
  EXPECT_EQ(ring->placed(), 0u);
}

}  // namespace
}  // namespace quorvane::shell
