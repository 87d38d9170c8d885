/*
 * Drives the mock terminal from both ends: output pushed by the test comes out of a reader on
 * another thread, while writes, resizes and kills are read back through accessors. A last test
 * checks the text each error kind puts before its detail. The end of the output and the kill are
 * what release the helper threads, so each comes before the matching join.
 */
#include "pty/mock_pty.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

namespace quorvane::pty {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MockPtyTest, ScriptsOutputAndRecordsWhatTheCallerDid) {
  MockPty mock({80, 24});
  auto reader = mock.take_reader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(mock.take_reader(), nullptr);

  std::string seen;
  std::thread consumer([&] {
    std::array<std::uint8_t, 3> buffer{};
    // Three bytes a read split "hello " into at least two pieces, which must join in order. Zero
    // bytes mean the end, and an error leaves the loop too.
    while (auto n = reader->read(buffer)) {
      if (*n == 0) break;
      seen.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
  });
  mock.push_output("hello ");
  mock.push_output("world");
  mock.end_output();
  consumer.join();
  EXPECT_EQ(seen, "hello world");

  ASSERT_TRUE(mock.write(bytes("ls\r")));
  ASSERT_TRUE(mock.resize({100, 30}));
  EXPECT_EQ(mock.written(), "ls\r");
  EXPECT_EQ(mock.size(), (PtySize{100, 30}));

  mock.fail_writes({PtyError::Kind::kIo, "Broken pipe"});
  auto failed = mock.write(bytes("x"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "IO error: Broken pipe");
}

TEST(MockPtyTest, KillEndsOnceAndWaitReportsIt) {
  MockPty mock;
  EXPECT_EQ(mock.try_wait(), std::nullopt);
  std::thread waiter([&] { EXPECT_EQ(mock.wait().value_or(0), 137u); });
  ASSERT_TRUE(mock.kill_process_tree());
  waiter.join();
  // A second kill still succeeds, but the count below stays at 1.
  ASSERT_TRUE(mock.kill_process_tree());
  EXPECT_EQ(mock.kills(), 1);
}

TEST(PtyErrorTest, MessagesCarryTheirKindsPrefix) {
  EXPECT_EQ((PtyError{PtyError::Kind::kSpawn, "x"}).message(), "PTY spawn failed: x");
  EXPECT_EQ((PtyError{PtyError::Kind::kIo, "x"}).message(), "IO error: x");
  EXPECT_EQ((PtyError{PtyError::Kind::kPty, "x"}).message(), "PTY error: x");
  EXPECT_EQ((PtyError{PtyError::Kind::kNoPid, ""}).message(), "No PID available for process");
}

}  // namespace
}  // namespace quorvane::pty
