/*
 * Pins down the exact JSON text of terminal events, chat events and session list items. The first
 * test encodes each value as its table is built and then compares plain strings, so key order,
 * escaping and the difference between a null and an absent field all count. The second builds the
 * same record with the general encoder and checks that the direct output writer, which appends to
 * a caller's buffer, gives identical text.
 */
#include "app/stream_records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::app {
namespace {

struct Case {
  const char* what;
  std::string written;
  std::string expected;
};

TEST(StreamRecords, ExactWireForms) {
  using TE = TerminalEvent;
  using CE = ChatStreamEvent;
  // The smallest exit code has no positive counterpart in 32 bits, so a writer that negates first
  // would get it wrong. The lone byte FF becomes EF BF BD, the UTF-8 form of the replacement
  // character. Tool input is sent as a string, so its inner quotes are escaped, and a missing
  // parse error is written as null, while ShellReady leaves its data out.
  const Case cases[] = {
      {"output", to_json_text(TE{TE::Output{{27, 91, 48, 109}}}), R"({"type":"Output","data":[27,91,48,109]})"},
      {"output of every width", to_json_text(TE{TE::Output{{0, 9, 10, 99, 100, 255}}}),
       R"({"type":"Output","data":[0,9,10,99,100,255]})"},
      {"empty output", to_json_text(TE{TE::Output{}}), R"({"type":"Output","data":[]})"},
      {"exit 0", to_json_text(TE{TE::Exit{0}}), R"({"type":"Exit","data":{"code":0}})"},
      {"exit -1", to_json_text(TE{TE::Exit{-1}}), R"({"type":"Exit","data":{"code":-1}})"},
      {"smallest exit", to_json_text(TE{TE::Exit{std::numeric_limits<std::int32_t>::min()}}),
       R"({"type":"Exit","data":{"code":-2147483648}})"},
      {"shell ready has no data", to_json_text(TE{TE::ShellReady{}}), R"({"type":"ShellReady"})"},
      {"cwd with backslashes", to_json_text(TE{TE::CwdChanged{"C:\\Users\\me"}}),
       R"({"type":"CwdChanged","data":{"cwd":"C:\\Users\\me"}})"},
      {"cwd non-ASCII", to_json_text(TE{TE::CwdChanged{"/home/z\xC3\xBC"}}),
       "{\"type\":\"CwdChanged\",\"data\":{\"cwd\":\"/home/z\xC3\xBC\"}}"},
      // A folder name that is not UTF-8 is still delivered.
      {"cwd invalid UTF-8", to_json_text(TE{TE::CwdChanged{"/tmp/\xFF"}}),
       "{\"type\":\"CwdChanged\",\"data\":{\"cwd\":\"/tmp/\xEF\xBF\xBD\"}}"},
      {"text with newline, quote and unit separator", to_json_text(CE{CE::Text{"a\n\"b\"\x1f"}}),
       R"({"type":"Text","data":{"delta":"a\n\"b\"\u001f"}})"},
      {"tool call without parse error", to_json_text(CE{CE::ToolCall{"tu_1", "read_file", R"({"path":"a"})", {}}}),
       R"({"type":"ToolCall","data":{"tool_use_id":"tu_1","name":"read_file","input":"{\"path\":\"a\"}","parse_error":null}})"},
      {"tool call with parse error", to_json_text(CE{CE::ToolCall{"tu_2", "x", "{", "EOF"}}),
       R"({"type":"ToolCall","data":{"tool_use_id":"tu_2","name":"x","input":"{","parse_error":"EOF"}})"},
      {"stop", to_json_text(CE{CE::Stop{"end_turn"}}), R"({"type":"Stop","data":{"reason":"end_turn"}})"},
      {"error", to_json_text(CE{CE::Error{"boom"}}), R"({"type":"Error","data":{"message":"boom"}})"},
      {"session list item", json::dump(json::encode(SessionListItem{"p1", "w1", true, "/home"})),
       R"({"pane_id":"p1","workspace_id":"w1","is_alive":true,"cwd":"/home"})"},
      {"empty session list", json::dump(json::encode(std::vector<SessionListItem>{})), "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.written, c.expected);
  }
}

// The hand-written writer agrees with the generic one on every byte value
// and appends to what is already in the buffer.
TEST(StreamRecords, OutputWriterMatchesGenericEncoding) {
  std::vector<std::uint8_t> all(256);
  // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  json::Value expected = json::Value::object();
  expected["type"] = "Output";
  expected["data"] = all;
  // Text already in the buffer shows whether the writer appends: one that assigned would lose it.
  std::string out = "prefix";
  append_output_record(out, all);
  EXPECT_EQ(out, "prefix" + json::dump(expected));
}

}  // namespace
}  // namespace quorvane::app
