/*
 * Checks the path from raw network chunks to server-sent events. Each chunk goes through
 * Utf8Carry, which holds back the bytes of an unfinished character, and then through SseBuffer,
 * which holds back an unfinished block and hands out the finished ones. Both keep state between
 * chunks, so one pair has to serve a whole stream, in order. The central rule is that the place of
 * the cuts never shows in the events; a recorded stream is cut in many places to prove it.
 */
#include "commands/sse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::commands {
namespace {

using Events = std::vector<SseEvent>;

// The whole of `chunks` through the two framing steps.
Events frame(const std::vector<std::string>& chunks, std::string* rest = nullptr) {
  // Both objects live outside the loop because a character or a block may begin in one chunk and
  // end in a later one.
  Utf8Carry carry;
  SseBuffer buffer;
  Events out;
  for (const auto& chunk : chunks) {
    std::string text;
    carry.feed(chunk, text);
    for (auto& e : buffer.push(text)) out.push_back(std::move(e));
  }
  // Only text already passed on by the carry can show up here; bytes still held for an unfinished
  // character are not part of it.
  if (rest) *rest = buffer.rest();
  return out;
}

TEST(SseFraming, BlocksBecomeEvents) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Events events;
    std::string rest;
  };
  // A block yields an event only if it has an event line, even one with an empty name; data alone
  // yields nothing. Blanks are stripped on both sides of a name but only in front of data, so "  x
  // y  " becomes "x y  ".
  const Case cases[] = {
      {"crlf", {"event: message_stop\r\ndata: {}\r\n\r\n"}, {{"message_stop", "{}"}}, ""},
      {"cr then lf in the next chunk", {"event: a\r\ndata: x\r\n\r", "\n"}, {{"a", "x"}}, ""},
      {"three chunks", {"event: a\nda", "ta: x\n", "\n"}, {{"a", "x"}}, ""},
      {"two data lines", {"event: a\ndata: 1\ndata: 2\n\n"}, {{"a", "1\n2"}}, ""},
      {"data loses leading blanks only", {"event: a\ndata:   x y  \n\n"}, {{"a", "x y  "}}, ""},
      {"name trimmed", {"event:  \tping  \ndata:\n\n"}, {{"ping", ""}}, ""},
      {"bare event line", {"event:\n\n"}, {{"", ""}}, ""},
      {"no event line", {"data: x\n\n"}, {}, ""},
      {"comment only and comment inside", {": hi\n\nevent: a\n: note\nid: 4\ndata: x\n\n"}, {{"a", "x"}}, ""},
      {"later name wins", {"event: a\nevent: b\n\n"}, {{"b", ""}}, ""},
      {"three line feeds", {"event: a\n\n\nevent: b\n\n"}, {{"a", ""}, {"b", ""}}, ""},
      {"incomplete kept", {"event: a\ndata: x\n"}, {}, "event: a\ndata: x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rest;
    EXPECT_EQ(frame(c.chunks, &rest), c.events);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(SseFraming, CharactersSplitBetweenChunksArriveWhole) {
  // "é" and "€" cut inside their bytes; a broken byte still becomes U+FFFD.
  EXPECT_EQ(frame({"event: a\ndata: caf\xc3", "\xa9 \xe2\x82", "\xac\n\n"}), (Events{{"a", "caf\xc3\xa9 \xe2\x82\xac"}}));
  // The byte ff can never start a character and is replaced at once. The byte c3 could, so it
  // waits for the next chunk, where "(" shows that it was broken. That gives two replacement
  // characters and then the bracket.
  EXPECT_EQ(frame({"event: a\ndata: \xff\xc3", "(\n\n"}), (Events{{"a", "\xEF\xBF\xBD\xEF\xBF\xBD("}}));
  Utf8Carry carry;
  std::string text;
  carry.feed("ok\xe2\x82", text);
  // The end of the stream turns the two held bytes into a single U+FFFD, added after the text
  // already there.
  carry.finish(text);
  EXPECT_EQ(text, "ok\xEF\xBF\xBD");
}

// A recorded answer with CR LF, comments, multi-byte text and a tool call.
const std::string kRecorded =
    "event: message_start\r\ndata: {\"type\":\"message_start\"}\r\n\r\n"
    ": keep-alive\n\n"
    "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\"}}\n\n"
    "event: content_block_start\r\ndata: {\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\"}}\r\n\r\n"
    "event: content_block_delta\ndata: {\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"a\\\":\"}}\n\n"
    "event: ping\n\n\n"
    "event: message_stop\r\ndata: {}\r\n\r\n";

TEST(SseFraming, EverySplitOfARecordedStreamGivesTheSameEvents) {
  const Events whole = frame({kRecorded});
  // Eight blank-line breaks do not mean eight events: the keep-alive comment and the extra line
  // feed after ping add none.
  ASSERT_EQ(whole.size(), 6u);
  for (std::size_t i = 0; i <= kRecorded.size(); ++i) {
    // Starting at i includes an empty middle chunk. The step of 7 keeps the number of pairs down,
    // while the first cut still visits every byte.
    for (std::size_t j = i; j <= kRecorded.size(); j += 7) {
      const Events split = frame({kRecorded.substr(0, i), kRecorded.substr(i, j - i), kRecorded.substr(j)});
      ASSERT_EQ(split, whole) << "cuts at " << i << " and " << j;
    }
  }
  std::vector<std::string> bytes;
  // One byte per chunk splits every multi-byte character and every CR LF at once.
  for (char c : kRecorded) bytes.emplace_back(1, c);
  EXPECT_EQ(frame(bytes), whole);
}

}  // namespace
}  // namespace quorvane::commands
