/*
 * Follows channel messages from a handler to the front end. A call names a channel by number, the
 * handler gets a typed sender for it, and a RecordingShell keeps each message with its index and
 * the final count reported when the channel ends. One test goes through the Dispatcher with a
 * streaming thread, one drives a Channel directly, and one passes an argument that is no channel
 * reference.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/dispatcher.hpp"
#include "recording_shell.hpp"

namespace quorvane::bridge {

struct Tick {
  int n;
};
inline std::string to_json_text(const Tick& t) { return "{\"n\":" + std::to_string(t.n) + "}"; }

namespace {

using testing::RecordingShell;

// Streams from a thread of its own after the call has been answered, as a
// terminal session does.
std::string stream(TypedChannel<Tick> on_event, std::uint32_t count) {
  // The lambda holds its own copy of on_event, which keeps the channel open after stream returns.
  // The end is reported once the thread has finished and that copy is gone.
  std::thread([on_event, count] {
    for (std::uint32_t i = 0; i < count; ++i) (void)on_event.send(Tick{static_cast<int>(i)});
  }).detach();
  return "started";
}

const CommandRow kStreamTable[] = {command<&stream>("stream", Mode::kAsync, {"on_event", "count"}, "")};

TEST(Channel, MessagesArriveNumberedInOrderAndEndAfterTheLast) {
  auto shell = std::make_shared<RecordingShell>();
  Dispatcher d(kStreamTable, App(shell, std::make_shared<ManagedState>()), std::make_shared<runtime::TaskPool>());
  Call c{"stream", *json::parse(R"({"onEvent":{"__channel":7},"count":1000})"), shell->reply("stream", 1)};
  ASSERT_TRUE(d.invoke(c));
  EXPECT_EQ(shell->wait_answer(1).json, R"("started")");
  // The answer does not mean the stream is complete, so the end of channel 7 is awaited separately
  // before the messages are counted.
  ASSERT_TRUE(shell->wait([&] { return shell->ended.count(7) == 1; }));

  std::lock_guard lk(shell->m_);
  const auto& msgs = shell->messages[7];
  ASSERT_EQ(msgs.size(), 1000u);
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(msgs[i].first, i);
    EXPECT_EQ(msgs[i].second, "{\"n\":" + std::to_string(i) + "}");
  }
  EXPECT_EQ(shell->ended[7], 1000u);
}

TEST(Channel, OutputBytesShareTheNumberingAndReachAJsonFrontEndAsTheRecord) {
  auto shell = std::make_shared<RecordingShell>();
  {
    // The inner scope destroys the channel, which reports the end; the checks below need that to
    // have happened.
    Channel channel(shell, 3);
    ASSERT_TRUE(channel.send("{\"n\":0}"));
    // The byte values sit on both sides of each change in decimal length: 9 and 10, 99 and 100.
    // The empty output that follows still takes a number, so the final count is 3.
    ASSERT_TRUE(channel.send_output({0, 9, 10, 99, 100, 255}));
    ASSERT_TRUE(channel.send_output({}));
  }
  std::lock_guard lk(shell->m_);
  const std::vector<std::pair<std::uint64_t, std::string>> expected{
      {0, R"({"n":0})"},
      {1, R"({"type":"Output","data":[0,9,10,99,100,255]})"},
      {2, R"({"type":"Output","data":[]})"}};
  EXPECT_EQ(shell->messages[3], expected);
  EXPECT_EQ(shell->ended[3], 3u);
}

TEST(Channel, ChannelArgumentMustBeAReference) {
  auto shell = std::make_shared<RecordingShell>();
  Dispatcher d(kStreamTable, App(shell, std::make_shared<ManagedState>()), std::make_shared<runtime::TaskPool>());
  Call c{"stream", *json::parse(R"({"onEvent":3,"count":1})"), shell->reply("stream", 1)};
  ASSERT_TRUE(d.invoke(c));
  EXPECT_EQ(shell->wait_answer(1).json,
            R"("invalid args `onEvent` for command `stream`: invalid type: integer `3`, expected a channel reference {\"__channel\": N}")");
}

}  // namespace
}  // namespace quorvane::bridge
