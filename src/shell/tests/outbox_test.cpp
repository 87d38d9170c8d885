/*
 * An Outbox collects frames from several threads into one byte string, which a reader fetches with
 * take. These tests decode that string again to check order, kinds and indexes, and cover the two
 * signals around it: the wake callback for the reader and the stall callback when a writer has
 * waited too long. Writers over the byte limit block until a take makes room, unless they pass
 * may_wait as false.
 */
#include "shell/outbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvane::shell {
namespace {

struct Frame {
  FrameKind kind;
  std::uint32_t channel;
  std::uint64_t index;
  std::string payload;
};

// Reads four bytes with the lowest first, starting from the highest: 05 01 00 00 gives 0, 0, 1,
// then 1 * 256 + 5 = 261. The cast stops bytes above 127 from being sign-extended.
std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The header holds kind, channel, the low and high halves of the index, and the payload length, at
// offsets 0, 4, 8, 12 and 16.
std::vector<Frame> frames(const std::string& s) {
  std::vector<Frame> out;
  std::size_t at = 0;
  while (at + kFrameHeaderBytes <= s.size()) {
    const auto len = u32(s, at + 16);
    out.push_back({static_cast<FrameKind>(u32(s, at)), u32(s, at + 4),
                   u32(s, at + 8) | (static_cast<std::uint64_t>(u32(s, at + 12)) << 32),
                   s.substr(at + kFrameHeaderBytes, len)});
    at += kFrameHeaderBytes + len;
  }
  // Fails on leftover bytes and also on a length that runs past the end, which substr alone would
  // silently cut short.
  EXPECT_EQ(at, s.size());
  return out;
}

TEST(Outbox, FramesKeepTheirOrderAndKinds) {
  Outbox box([] {});
  // The zero and 0xff show that output is carried as raw bytes, neither ended at a NUL nor
  // converted as text.
  const std::uint8_t bytes[] = {'A', 0, 0xff};
  box.output(7, 0, bytes);
  box.message(7, 1, R"({"type":"Exit","data":{"code":3}})");
  box.event("fs:changed", R"(["/a"])");
  box.end(7, 2);
  const auto got = frames(box.take());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, FrameKind::kBytes);
  EXPECT_EQ(got[0].payload, std::string("A\0\xff", 3));
  EXPECT_EQ(got[1].kind, FrameKind::kMessage);
  EXPECT_EQ(got[1].index, 1u);
  EXPECT_EQ(got[1].payload, R"({"type":"Exit","data":{"code":3}})");
  EXPECT_EQ(got[2].kind, FrameKind::kEvent);
  EXPECT_EQ(got[2].payload, R"(["fs:changed",["/a"]])");
  EXPECT_EQ(got[3].kind, FrameKind::kEnd);
  EXPECT_EQ(got[3].index, 2u);
  EXPECT_TRUE(box.take().empty());
}

TEST(Outbox, LargeIndexesSurvive) {
  Outbox box([] {});
  // This index needs both halves: the low word is 5 and the high word 256.
  box.message(1, (1ull << 40) + 5, "null");
  EXPECT_EQ(frames(box.take()).at(0).index, (1ull << 40) + 5);
}

TEST(Outbox, WakesOnceUntilTaken) {
  int wakes = 0;
  Outbox box([&] { ++wakes; });
  box.event("a", "null");
  box.event("b", "null");
  EXPECT_EQ(wakes, 1);
  (void)box.take();
  box.event("c", "null");
  EXPECT_EQ(wakes, 2);
}

// A page that stops reading holds the writers, however long, and loses
// nothing; that it fell behind is said once per stall.
TEST(Outbox, AStalledReaderHoldsWritersAndLosesNothing) {
  std::atomic<int> said = 0;
  Outbox box([] {}, 64,
             [&](std::uint32_t channel) {
               EXPECT_EQ(channel, 3u);
               ++said;
             },
             std::chrono::milliseconds(20));
  // 102 bytes against a limit of 64. It enters without waiting because the box is still empty, and
  // later writers then find it full.
  box.message(3, 0, '"' + std::string(100, 'x') + '"');  // over the limit now
  std::atomic<int> sent = 0;
  std::vector<std::thread> writers;
  for (std::uint64_t i = 1; i <= 2; ++i) {
    writers.emplace_back([&, i] {
      const std::uint8_t byte[] = {static_cast<std::uint8_t>(i)};
      box.output(3, i, byte);
      ++sent;
    });
  }
  // Well past the point where the old outbox gave up on a message.
  while (said == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Five times the 20 ms stall time, so a report repeated at each interval would raise said above
  // 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(said, 1);

  std::vector<Frame> got = frames(box.take());
  for (auto& w : writers) w.join();
  for (auto& f : frames(box.take())) got.push_back(f);
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::uint64_t> indexes;
  for (const auto& f : got) indexes.push_back(f.index);
  // The two writers race, so frames 1 and 2 may come in either order; frame 0 was queued before
  // they started and must stay first.
  std::sort(indexes.begin() + 1, indexes.end());
  EXPECT_EQ(indexes, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(sent, 2);

  // Caught up: the next stall is said again.
  box.message(3, 3, '"' + std::string(100, 'x') + '"');
  std::thread late([&] { box.message(3, 4, "null"); });
  while (said == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  (void)box.take();
  late.join();
  EXPECT_EQ(said, 2);
}

TEST(Outbox, TheTakingThreadNeverWaits) {
  Outbox box([] {}, 64, [](std::uint32_t) { ADD_FAILURE() << "waited"; },
             std::chrono::milliseconds(1));
  box.message(3, 0, '"' + std::string(100, 'x') + '"');
  // This same thread does the taking, so waiting for room here would never end. The frame is added
  // over the limit instead.
  box.message(3, 1, "null", /*may_wait=*/false);
  EXPECT_EQ(frames(box.take()).size(), 2u);
}

TEST(OutboxTake, BoundedTakesKeepWholeFramesInOrder) {
  Outbox box([] {});
  for (std::uint32_t i = 0; i < 5; ++i) box.event("e", std::string(10, 'x'));  // 20 + 16 bytes each
  // The payload ["e",xxxxxxxxxx] is 16 bytes, making a frame of 36. The bound of 77 fits two
  // frames, 72 bytes, but not a third, so five frames come as 72, 72 and 36.
  const std::size_t frame = kFrameHeaderBytes + 16;
  std::vector<std::size_t> sizes;
  std::string all;
  while (!box.empty()) {
    auto part = box.take(2 * frame + 5);
    sizes.push_back(part.size());
    all += part;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2 * frame, 2 * frame, frame}));
  EXPECT_EQ(frames(all).size(), 5u);
}

TEST(OutboxTake, AFrameLargerThanTheBoundComesAlone) {
  Outbox box([] {});
  box.event("big", std::string(100, 'x'));
  box.event("small", "1");
  // Ten bytes cannot hold even a header. The first frame is still handed over whole, or a reader
  // with a small bound would never get past it.
  const auto first = box.take(10);
  ASSERT_EQ(frames(first).size(), 1u);
  EXPECT_NE(frames(first)[0].payload.find("big"), std::string::npos);
  EXPECT_EQ(frames(box.take(10)).size(), 1u);
  EXPECT_TRUE(box.take(10).empty());
}

}  // namespace
}  // namespace quorvane::shell
