/*
 * Feeds server-sent events to handle_anthropic_sse_event one at a time and compares the JSON
 * bodies it emits. The caller owns the pending tool call and hands it to each call, so a tool call
 * can be opened, extended and closed by separate events. A returned value means the stream ended
 * with an error; ordinary events return nothing. The last test starts from raw bytes and goes
 * through Utf8Carry and SseBuffer first, so cuts inside characters and lines are covered too.
 */
#include "commands/anthropic_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace quorvane::commands {
namespace {

// Feeds "name|data" events through one stream and collects the channel's bodies.
struct Stream {
  std::vector<std::string> bodies;
  // Passed by reference to each handler call. It has to survive between events, because start,
  // fragments and stop of one tool call arrive separately.
  std::optional<PendingToolUse> pending;
  // Keeps the latest end the handler returned. Later events that return nothing leave it as it is.
  std::optional<std::string> ended;
  // The lambda captures this, so a copied Stream would still append to the bodies of the one it
  // was copied from.
  ChatEmit emit = [this](app::ChatStreamEvent e) { bodies.push_back(app::to_json_text(e)); };

  // Goes on feeding after an end has been returned, which lets a test check what late events still
  // emit.
  void feed(std::initializer_list<std::pair<const char*, const char*>> events) {
    for (const auto& [name, data] : events)
      if (auto end = handle_anthropic_sse_event("s1", emit, SseEvent{name, data}, pending)) ended = end;
  }
};

// Only four of the twelve events' results show up as bodies: two text deltas, one tool call at its
// block stop, and one stop. The empty text block start, the ping and the message_delta emit
// nothing.
TEST(AnthropicStream, AWholeExchange) {
  Stream s;
  s.feed({
      {"message_start", R"({"type":"message_start","message":{}})"},
      {"content_block_start", R"({"index":0,"content_block":{"type":"text","text":""}})"},
      {"ping", R"({"type":"ping"})"},
      {"content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"Hel"}})"},
      {"content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"lo"}})"},
      {"content_block_stop", R"({"index":0})"},
      {"content_block_start", R"({"index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"read_file","input":{}}})"},
      {"content_block_delta", R"({"index":1,"delta":{"type":"input_json_delta","partial_json":"{\"path\":"}})"},
      {"content_block_delta", R"({"index":1,"delta":{"type":"input_json_delta","partial_json":"\"a.txt\"}"}})"},
      {"content_block_stop", R"({"index":1})"},
      {"message_delta", R"({"delta":{"stop_reason":"tool_use"}})"},
      {"message_stop", R"({"type":"message_stop"})"},
  });
  // The two fragments {"path": and "a.txt"} are joined and sent as one string, not as a nested
  // object. The reason is end_turn because message_stop carries no stop_reason here; the tool_use
  // from message_delta does not reach the Stop body.
  EXPECT_EQ(s.bodies, (std::vector<std::string>{
                          R"({"type":"Text","data":{"delta":"Hel"}})",
                          R"({"type":"Text","data":{"delta":"lo"}})",
                          R"({"type":"ToolCall","data":{"tool_use_id":"toolu_1","name":"read_file","input":"{\"path\":\"a.txt\"}","parse_error":null}})",
                          R"({"type":"Stop","data":{"reason":"end_turn"}})",
                      }));
  EXPECT_FALSE(s.ended);
}

TEST(AnthropicStream, ToolCallsAndStops) {
  struct Case {
    // Shown through SCOPED_TRACE when a case fails.
    const char* name;
    std::vector<std::pair<const char*, const char*>> events;
    // A single "ERROR" is a marker, not a body: it asks for a ToolCall whose parse_error is some
    // text, without fixing the parser's wording.
    std::vector<std::string> bodies;
  };
  // The default id is tool_use_ plus the stream id, so s1 gives tool_use_s1. No fragment at all
  // means empty input without an error, while one empty fragment is parsed and fails, so the
  // pending call must tell the two apart. After the second start, the first stop emits call b and
  // clears it, and the second stop finds nothing to emit.
  const Case cases[] = {
      {"defaults for id and name, no fragments",
       {{"content_block_start", R"({"content_block":{"type":"tool_use"}})"}, {"content_block_stop", "{}"}},
       {R"({"type":"ToolCall","data":{"tool_use_id":"tool_use_s1","name":"unknown_tool","input":"","parse_error":null}})"}},
      {"an empty fragment is unreadable input",
       {{"content_block_start", R"({"content_block":{"type":"tool_use","id":"t","name":"n"}})"},
        {"content_block_delta", R"({"delta":{"type":"input_json_delta","partial_json":""}})"},
        {"content_block_stop", "{}"}},
       {"ERROR"}},
      {"a second start drops the first call",
       {{"content_block_start", R"({"content_block":{"type":"tool_use","id":"a","name":"n"}})"},
        {"content_block_start", R"({"content_block":{"type":"tool_use","id":"b","name":"n"}})"},
        {"content_block_stop", "{}"}, {"content_block_stop", "{}"}},
       {R"({"type":"ToolCall","data":{"tool_use_id":"b","name":"n","input":"","parse_error":null}})"}},
      {"fragment with nothing pending", {{"content_block_delta", R"({"delta":{"type":"input_json_delta","partial_json":"{}"}})"}, {"content_block_stop", "{}"}}, {}},
      {"text block start", {{"content_block_start", R"({"content_block":{"type":"text","text":"Hi"}})"}}, {R"({"type":"Text","data":{"delta":"Hi"}})"}},
      {"stop reason from message_stop", {{"message_stop", R"({"stop_reason":"max_tokens"})"}}, {R"({"type":"Stop","data":{"reason":"max_tokens"}})"}},
      {"unreadable message_stop", {{"message_stop", "not json"}}, {R"({"type":"Stop","data":{"reason":"message_stop"}})"}},
      {"duplicate type is malformed", {{"content_block_delta", R"({"delta":{"type":"text_delta","type":"x","text":"a"}})"}}, {}},
      {"unknown events", {{"weird", "{}"}, {"content_block_delta", R"({"delta":{"type":"other","text":"a"}})"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    // Calls the handler directly instead of through feed, so that each event is checked to return
    // no end, the malformed ones included.
    for (const auto& [name, data] : c.events)
      EXPECT_FALSE(handle_anthropic_sse_event("s1", s.emit, SseEvent{name, data}, s.pending));
    if (c.bodies.size() == 1 && c.bodies[0] == "ERROR") {
      ASSERT_EQ(s.bodies.size(), 1u);
      // The prefix stops right after the opening quote of parse_error, which rules out null but
      // accepts whatever message follows.
      EXPECT_TRUE(s.bodies[0].starts_with(R"({"type":"ToolCall","data":{"tool_use_id":"t","name":"n","input":"","parse_error":")"))
          << s.bodies[0];
    } else {
      EXPECT_EQ(s.bodies, c.bodies);
    }
  }
}

// The error event arrives while tool call t is open. The block stop after it emits no ToolCall, so
// the only body is the Error, whose message is the same text the handler returned.
TEST(AnthropicStream, AProviderErrorEndsTheStreamWithAnError) {
  testing::LogCapture log({"quorvane_lib::commands::ai"});
  Stream s;
  s.feed({{"content_block_start", R"({"content_block":{"type":"tool_use","id":"t","name":"n"}})"},
          {"error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"},
          {"content_block_stop", "{}"}});
  EXPECT_EQ(s.ended, "Anthropic stream error: Overloaded");
  EXPECT_EQ(s.bodies, (std::vector<std::string>{R"({"type":"Error","data":{"message":"Anthropic stream error: Overloaded"}})"}));

  Stream other;
  // An error that is a plain string instead of an object is reported as its JSON text, which is
  // why the quotes around busy stay.
  other.feed({{"error", R"({"error":"busy"})"}});
  EXPECT_EQ(other.ended, R"(Anthropic stream error: "busy")");

  Stream malformed;
  malformed.feed({{"message_delta", "{"}});
  // A malformed event leaves a log line with the stream id and the event name. The match ends at
  // error= because the parser's text after it is not fixed.
  EXPECT_NE(log.text().find("[chat] stream=s1 malformed event=message_delta error="), std::string::npos) << log.text();
}


// The records of a recorded answer do not depend on where the body was cut:
// every single cut, and one byte at a time.
TEST(AnthropicStream, EverySplitOfARecordedAnswerGivesTheSameRecords) {
  // Mixes CRLF and LF line ends and holds characters of two and four bytes, so the cuts also land
  // between \r and \n, between the two line ends that close an event, and inside a character.
  const std::string answer =
      "event: message_start\r\ndata: {\"type\":\"message_start\"}\r\n\r\n"
      "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"Gr\xc3\xbc\xc3\x9f "
      "\xf0\x9f\x98\x80\"}}\n\n"
      "event: content_block_start\ndata: {\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"n\"}}\n\n"
      "event: content_block_delta\ndata: {\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"{\\\"a\\\":1}\"}}\n\n"
      "event: content_block_stop\ndata: {}\n\n"
      "event: message_stop\r\ndata: {\"stop_reason\":\"end_turn\"}\r\n\r\n";
  // Each run has its own stream, carry and buffer, so nothing left over from one split can leak
  // into the next. The carry and buffer live outside the chunk loop because they hold the
  // unfinished part between chunks.
  const auto records = [&](const std::vector<std::string_view>& chunks) {
    Stream s;
    Utf8Carry carry;
    SseBuffer buffer;
    for (auto chunk : chunks) {
      std::string text;
      carry.feed(chunk, text);
      for (auto& e : buffer.push(text)) handle_anthropic_sse_event("s1", s.emit, std::move(e), s.pending);
    }
    return s.bodies;
  };
  const auto whole = records({answer});
  // Text, ToolCall and Stop; message_start emits nothing. Without this check, runs that all gave
  // no records would compare as equal.
  ASSERT_EQ(whole.size(), 3u);
  const std::string_view a = answer;
  // Both ends are included, so the first and the last round also pass an empty chunk.
  for (std::size_t i = 0; i <= a.size(); ++i) ASSERT_EQ(records({a.substr(0, i), a.substr(i)}), whole) << i;
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < a.size(); ++i) bytes.push_back(a.substr(i, 1));
  EXPECT_EQ(records(bytes), whole);
}

}  // namespace
}  // namespace quorvane::commands
