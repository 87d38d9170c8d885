#include "commands/mcp_wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::commands::mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(McpLogPreview, CutsAt512CharactersNotBytes) {
  const std::string e = "\xC3\xA9";
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {repeat("a", 512), repeat("a", 512)},
      {repeat("a", 513), repeat("a", 512) + ellipsis},
      {repeat(e, 600), repeat(e, 512) + ellipsis},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(log_preview(in), want) << in.size();
}

struct SplitCase {
  std::vector<std::string> chunks;
  std::vector<std::pair<std::string, bool>> lines;
};

TEST(McpLineSplitter, FramesLinesAcrossReadsAndBoundsThem) {
  const SplitCase cases[] = {
      {{"a\r\nb\n", "\n", "c\rd\n"}, {{"a", false}, {"b", false}, {"", false}, {"c\rd", false}}},
      {{"par", "tial\nlast"}, {{"partial", false}, {"last", false}}},
      // At the limit, split across reads, with and without a carriage return.
      {{"12345678\r", "\n12345678\n"}, {{"12345678", false}, {"12345678", false}}},
      {{"123456789", "abc\nok\n"}, {{"12345678", true}, {"ok", false}}},
      {{"12345678\rx\n"}, {{"12345678", true}}},
      {{""}, {}},
  };
  for (const auto& c : cases) {
    LineSplitter splitter(8);
    std::vector<std::pair<std::string, bool>> got;
    const auto on_line = [&](std::string_view line, bool cut) { got.emplace_back(line, cut); };
    for (const auto& chunk : c.chunks) splitter.feed(chunk, on_line);
    splitter.finish(on_line);
    EXPECT_EQ(got, c.lines) << c.chunks.front();
  }
}

// What broke: the buffer kept the capacity of the longest line, up to the
// 64 MiB limit, for as long as the server ran.
TEST(McpLineSplitter, GivesBackTheMemoryOfAHugeLine) {
  for (const bool cut : {false, true}) {
    LineSplitter splitter(cut ? 1u << 20 : 8u << 20);
    std::size_t seen = 0;
    const auto on_line = [&](std::string_view line, bool) { seen += line.size(); };
    splitter.feed(std::string(2u << 20, 'x'), on_line);
    EXPECT_GT(splitter.capacity(), 1u << 20);
    splitter.feed("\nshort\n", on_line);
    EXPECT_LE(splitter.capacity(), LineSplitter::kKeptCapacity) << cut;
    EXPECT_EQ(seen, (cut ? 1u << 20 : 2u << 20) + 5);
  }
}

TEST(McpReplyLines, DeliverReplyValuesByIdAndSkipTheRest) {
  using K = ReplyLine::Kind;
  struct Case {
    std::string line;
    K kind;
    std::uint64_t id;
    std::string value;  // compact, for replies
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"result":{"b":1,"a":[2]}})", K::kReply, 7, R"({"a":[2],"b":1})"},
      {R"({"id":1,"result":null})", K::kReply, 1, "null"},
      {R"({"id":1})", K::kReply, 1, "null"},
      {R"({"id":18446744073709551615,"result":1})", K::kReply, 18446744073709551615u, "1"},
      // The error wins over a result; members beyond code and message go.
      {R"({"id":2,"result":1,"error":{"code":-32601,"message":"Method not found","data":{"x":1}}})",
       K::kReply, 2, R"({"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"id":2,"error":{"code":5}})", K::kReply, 2, R"({"error":{"code":5,"message":null}})"},
      // A message with "method" is the server's, never a reply, whatever
      // its id or other members; requests carry the answer to write back.
      {R"({"id":3,"method":"ping","params":{}})", K::kServerRequest, 0,
       "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {R"({"id":"a","method":"sampling/createMessage","result":1,"error":"x"})", K::kServerRequest, 0,
       "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":\"a\",\"jsonrpc\":\"2.0\"}\n"},
      {R"({"id":4,"method":{"ping":1}})", K::kServerRequest, 0,
       "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":4,\"jsonrpc\":\"2.0\"}\n"},
      {R"({"id":[1],"method":"ping"})", K::kServerRequest, 0, ""},
      {R"({"id":")" + std::string(5000, 'i') + R"(","method":"ping"})", K::kServerRequest, 0, ""},
      {R"({"method":"notifications/progress"})", K::kNoId, 0, ""},
      {R"({"id":null,"method":"notifications/progress","result":1})", K::kNoId, 0, ""},
      {R"({"id":null,"result":1})", K::kNoId, 0, ""},
      {R"({"id":"1","result":1})", K::kBadId, 0, ""},
      {R"({"id":-1,"result":1})", K::kBadId, 0, ""},
      {R"({"id":1.5,"result":1})", K::kBadId, 0, ""},
      {"", K::kMalformed, 0, ""},
      {"server ready", K::kMalformed, 0, ""},
      {"[1]", K::kMalformed, 0, ""},
      {R"({"id":1,"id":2})", K::kMalformed, 0, ""},
      {R"({"id":1,"error":{"code":1.5}})", K::kMalformed, 0, ""},
      {R"({"id":1,"error":{"code":9223372036854775808}})", K::kMalformed, 0, ""},
      {R"({"id":1,"error":{"message":3}})", K::kMalformed, 0, ""},
      {R"({"id":1,"error":"boom"})", K::kMalformed, 0, ""},
      {"{\"id\":1,\"result\":\"\xFF\"}", K::kMalformed, 0, ""},
      {"{\"id\":1,\"result\":" + repeat("[", 128) + repeat("]", 128) + "}", K::kMalformed, 0, ""},
  };
  for (const auto& c : cases) {
    const ReplyLine got = read_reply_line(c.line);
    EXPECT_EQ(got.kind, c.kind) << c.line;
    if (c.kind == K::kReply) {
      EXPECT_EQ(got.id, c.id) << c.line;
      EXPECT_EQ(compact(got.value), c.value) << c.line;
    }
    if (c.kind == K::kMalformed) {
      EXPECT_FALSE(got.text.empty()) << c.line;
    }
    if (c.kind == K::kServerRequest) {
      EXPECT_EQ(got.text, c.value) << c.line;
    }
  }
  EXPECT_EQ(read_reply_line(R"({"id":1,"id":2})").text, "duplicate field `id`");
  EXPECT_THAT(read_reply_line(R"({"id":1,"error":{"message":3}})").text,
              HasSubstr("expected a string"));
  // 127 levels inside the envelope are within the limit.
  EXPECT_EQ(read_reply_line("{\"id\":1,\"result\":" + repeat("[", 127) + repeat("]", 127) + "}").kind,
            K::kReply);
}

TEST(McpRequestLine, IsCompactWithSortedMembersAndOneLineFeed) {
  const Json params{{"protocolVersion", "2024-11-05"},
                    {"capabilities", Json::object()},
                    {"clientInfo", Json{{"name", "quorvane"}, {"version", "0.3.0"}}}};
  EXPECT_EQ(*request_line(1, "initialize", params),
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"quorvane","version":"0.3.0"},"protocolVersion":"2024-11-05"}})"
            "\n");
  EXPECT_EQ(*request_line(3, "tools/call", Json{{"b", "é\"\n"}, {"B", 1}, {"a", nullptr}}),
            "{\"id\":3,\"jsonrpc\":\"2.0\",\"method\":\"tools/call\",\"params\":{\"B\":1,\"a\":null,"
            "\"b\":\"é\\\"\\n\"}}\n");
  EXPECT_EQ(notification_line("notifications/initialized"),
            "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
}

TEST(McpToolPages, KeepRealSchemasWholeAndFailOnBrokenTools) {
  const auto page = [](std::string_view text) {
    return decode_tool_page(*parse_json(text), "srv");
  };
  auto listed = page(R"({"tools":[
      {"name":"read","description":"Reads","inputSchema":{"type":"object","properties":{"path":{"type":["string","null"],"description":"File"},"mode":{"anyOf":[{"const":"a"},{"enum":["b"]}]}},"required":["path"],"additionalProperties":false}},
      {"name":"bare"},
      {"name":"bare","description":"","input_schema":{"type":"object"}},
      {"name":"odd","description":null,"inputSchema":"not a schema"}],
      "nextCursor":"page-2"})");
  ASSERT_TRUE(listed) << listed.error().text;
  ASSERT_EQ(listed->tools.size(), 4u);
  EXPECT_EQ(listed->tools[0].input_schema,
            R"({"additionalProperties":false,"properties":{"mode":{"anyOf":[{"const":"a"},{"enum":["b"]}]},"path":{"description":"File","type":["string","null"]}},"required":["path"],"type":"object"})");
  EXPECT_EQ(listed->tools[1].description, "MCP tool");
  EXPECT_EQ(listed->tools[1].input_schema, R"({"properties":{},"type":"object"})");
  EXPECT_EQ(listed->tools[2].description, "");
  EXPECT_EQ(listed->tools[2].input_schema, R"({"type":"object"})");
  EXPECT_EQ(listed->tools[3].description, "MCP tool");
  EXPECT_EQ(listed->tools[3].input_schema, default_input_schema());
  for (const auto& t : listed->tools) EXPECT_EQ(t.source.mcp_server_id, "srv");
  EXPECT_EQ(listed->next_cursor, "page-2");

  EXPECT_TRUE(page(R"({})")->tools.empty());
  EXPECT_TRUE(page(R"({"tools":[],"nextCursor":""})")->tools.empty());
  EXPECT_FALSE(page(R"({"tools":[],"nextCursor":""})")->next_cursor);
  const std::pair<std::string, std::string> broken[] = {
      {R"({"tools":null})", "invalid type: null, expected a sequence"},
      {R"(null)", "invalid type: null, expected struct McpToolsListResponse"},
      {R"({"tools":[{"name":"a"},{"description":"no name"}]})", "missing field `name`"},
      {R"({"tools":[{"name":7}]})", "invalid type: integer `7`, expected a string"},
      {R"({"tools":[{"name":"a","description":5}]})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& [text, error] : broken) {
    auto got = page(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().text, error) << text;
  }
}

TEST(McpToolArguments, AreReadLenientlyAsOneJsonValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "{}"},
      {"", "{}"},
      {"{\"a\":", "{}"},
      {"{} x", "{}"},
      {"{}{}", "{}"},
      {" \t\r\n{\"b\":1,\"a\":2}\n ", R"({"a":2,"b":1})"},
      {"null", "null"},
      {"[1,\"x\"]", R"([1,"x"])"},
      {"\"text\"", R"("text")"},
      {repeat("[", 129) + repeat("]", 129), "{}"},
      {repeat("[", 128) + repeat("]", 128), repeat("[", 128) + repeat("]", 128)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(compact(tool_arguments(in)), want) << in;
}

TEST(McpToolCallResults, ContentTextOrPrettyJsonAndErrorsAsResults) {
  struct Case {
    std::string reply;
    std::string content;
    bool is_error;
  };
  const Case cases[] = {
      {R"({"content":[{"type":"text","text":"hi"}]})",
       "[\n  {\n    \"text\": \"hi\",\n    \"type\": \"text\"\n  }\n]", false},
      {R"({"content":"plain \"text\""})", "plain \"text\"", false},
      {R"({"content":[],"isError":true})", "[]", true},
      {R"({"content":{},"isError":"true"})", "{}", false},
      {R"({"content":1.5,"isError":1})", "1.5", false},
      {R"({"other":1})", "null", false},
      {R"([1,2])", "null", false},
      {R"(null)", "null", false},
      {R"({"error":{"code":-32602,"message":"Unknown tool"}})",
       R"(MCP tool failed: {"code":-32602,"message":"Unknown tool"})", true},
      // A result that itself carries "error" counts as an error reply.
      {R"({"content":"x","error":"bad"})", R"(MCP tool failed: "bad")", true},
  };
  for (const auto& c : cases) {
    const auto got = tool_call_result(*parse_json(c.reply), "srv");
    EXPECT_EQ(got.content, c.content) << c.reply;
    EXPECT_EQ(got.is_error, c.is_error) << c.reply;
  }
  EXPECT_EQ(tool_call_result(*parse_json("{}"), "s\"\\").meta, R"({"server_id":"s\"\\"})");
  EXPECT_EQ(tool_call_result(*parse_json(R"({"error":1})"), "s").meta,
            R"({"server_id":"s","kind":"rpc-error"})");
  const auto long_error =
      tool_call_result(Json{{"error", Json{{"message", repeat("x", 600)}}}}, "s").content;
  EXPECT_THAT(long_error, StartsWith("MCP tool failed: {\"message\":\"xxx"));
  EXPECT_EQ(long_error, "MCP tool failed: " + log_preview(R"({"message":")" + repeat("x", 600) + "\"}"));
  EXPECT_THAT(long_error, ::testing::EndsWith("\xE2\x80\xA6"));
}

}  // namespace
}  // namespace quorvane::commands::mcp
