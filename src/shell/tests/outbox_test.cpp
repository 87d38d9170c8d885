#include "shell/outbox.hpp"

#include <gtest/gtest.h>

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

std::uint32_t u32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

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
  EXPECT_EQ(at, s.size());
  return out;
}

TEST(Outbox, OutputRecordsBecomeRawBytes) {
  struct Case {
    const char* json;
    bool bytes;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"type":"Output","data":[104,105,0,255]})", true, std::string("hi\0\xff", 4)},
      {R"({"type":"Output","data":[]})", true, ""},
      {R"({"type":"Output","data":[256]})", false, ""},  // not a byte
      {R"({"type":"Output","data":[01]})", false, ""},   // not JSON's form of a number
      {R"({"type":"Output","data":[1,]})", false, ""},
      {R"({"type":"Output","data":[1, 2]})", false, ""},  // not the compact form: left as JSON
      {R"({"type":"Output","data":[-1]})", false, ""},
      {R"({"type":"Exit","data":{"code":0}})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::string out = "keep";
    EXPECT_EQ(output_record_bytes(c.json, out), c.bytes);
    EXPECT_EQ(out, c.bytes ? "keep" + c.expected : "keep");
  }
}

TEST(Outbox, FramesKeepTheirOrderAndKinds) {
  Outbox box([] {});
  ASSERT_TRUE(box.message(7, 0, R"({"type":"Output","data":[65]})"));
  ASSERT_TRUE(box.message(7, 1, R"({"type":"Exit","data":{"code":3}})"));
  box.event("fs:changed", R"(["/a"])");
  box.end(7, 2);
  const auto got = frames(box.take());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, FrameKind::kBytes);
  EXPECT_EQ(got[0].payload, "A");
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
  ASSERT_TRUE(box.message(1, (1ull << 40) + 5, "null"));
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

TEST(Outbox, AStalledReaderMakesWritersWaitThenFail) {
  Outbox box([] {}, 64, std::chrono::milliseconds(20));
  const std::string big(100, 'x');
  ASSERT_TRUE(box.message(3, 0, '"' + big + '"'));  // over the limit now
  auto r = box.message(3, 1, "null");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "the interface is not reading channel 3");
}

TEST(Outbox, AWaitingWriterGoesOnOnceTheReaderTakes) {
  Outbox box([] {}, 64, std::chrono::seconds(30));
  ASSERT_TRUE(box.message(3, 0, '"' + std::string(100, 'x') + '"'));
  std::atomic<bool> sent = false;
  std::thread writer([&] {
    EXPECT_TRUE(box.message(3, 1, "null"));
    sent = true;
  });
  while (box.take().empty()) std::this_thread::yield();
  writer.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(frames(box.take()).at(0).index, 1u);
}

TEST(OutboxTake, BoundedTakesKeepWholeFramesInOrder) {
  Outbox box([] {});
  for (std::uint32_t i = 0; i < 5; ++i) box.event("e", std::string(10, 'x'));  // 20 + 16 bytes each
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
  const auto first = box.take(10);
  ASSERT_EQ(frames(first).size(), 1u);
  EXPECT_NE(frames(first)[0].payload.find("big"), std::string::npos);
  EXPECT_EQ(frames(box.take(10)).size(), 1u);
  EXPECT_TRUE(box.take(10).empty());
}

}  // namespace
}  // namespace quorvane::shell
