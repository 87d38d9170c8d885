#include "commands/chat_requests.hpp"

#include <gtest/gtest.h>

#include "commands/codex_stream.hpp"

namespace quorvane::commands {
namespace {

TEST(ChatRequests, AnthropicBodyEdges) {
  EXPECT_EQ(
      anthropic_chat_body("m", "", {}, {}),
      R"({"model":"m","system":"","messages":[],"tools":[],"stream":true,"max_tokens":4096})");
  EXPECT_EQ(
      anthropic_chat_body("m", "s\n\"q\"", {{"user", "\xC3\xA9\t"}}, {}),
      R"({"model":"m","system":"s\n\"q\"","messages":[{"role":"user","content":"é\t"}],"tools":[],"stream":true,"max_tokens":4096})");
  struct Case {
    std::string schema;
    std::string sent;
  };
  const std::string fallback = R"({"properties":{},"type":"object"})";
  const Case cases[] = {
      {R"( {"type":"object","properties":{"b":{"z":1,"y":2},"a":{}}} )",
       R"({"properties":{"a":{},"b":{"y":2,"z":1}},"type":"object"})"},
      {"[]", "[]"},
      {"not json", fallback},
      {"{} x", fallback},
      {"", fallback},
      {std::string(200, '[') + std::string(200, ']'), fallback},  // deeper than the reader goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    EXPECT_EQ(tool_input_schema(c.schema), c.sent);
  }
}

TEST(ChatRequests, HeaderValuesAndStatusTexts) {
  EXPECT_TRUE(is_header_value("sk-\t\x80\xFF ~"));
  for (const char* bad : {"a\nb", "a\rb", "a\x7F", "a\x01", "\x1F"})
    EXPECT_FALSE(is_header_value(bad)) << bad;
  EXPECT_EQ(anthropic_request_headers("k\n").error().text,
            "Stored Anthropic API key is not a valid header value");
  EXPECT_EQ(anthropic_request_headers(" k ")->at(0).second, " k ");  // never trimmed
  EXPECT_EQ(codex_request_headers("t\n", "a").error().text,
            "Stored Codex OAuth token is not a valid header value");
  EXPECT_EQ(codex_request_headers("t", "a\r").error().text,
            "Stored Codex account id is not a valid header value");
  EXPECT_EQ(anthropic_http_error_message(403), "Anthropic request failed with HTTP 403.");
  EXPECT_EQ(anthropic_http_error_message(500), "Anthropic request failed with HTTP 500.");
}

TEST(ChatRequests, CodexResponsesUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h.example/backend-api", "https://h.example/backend-api/codex/responses"},
      {"https://h.example/x/codex/", "https://h.example/x/codex/responses"},
      {"https://h.example/api", "https://h.example/api/codex/responses"},
      {"https://h.example/codex/responses///", "https://h.example/codex/responses"},
      {"x//", "x/codex/responses"},
      {"", "/codex/responses"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(codex_responses_url_from(base), url) << base;
}

TEST(CodexStreamEvents, Outcomes) {
  struct Case {
    std::string data;
    std::optional<std::string> delta;  // on success
    std::string error;                 // empty: success
  };
  const Case cases[] = {
      {R"({"type":"response.output_text.delta","delta":"Hel"})", "Hel", ""},
      {R"({"type":"response.refusal.delta","delta":"no"})", "no", ""},
      {R"({"type":"response.output_text.delta"})", std::nullopt, ""},
      {R"({"type":"response.created","delta":"x"})", std::nullopt, ""},
      {"  [DONE] \n", std::nullopt, ""},
      {R"({"type":"error","error":{"message":"m","code":"c"}})",
       {},
       R"(Codex stream failed: {"code":"c","message":"m"})"},
      {R"({"type":"error","error":"boom"})", {}, R"(Codex stream failed: "boom")"},
      {R"({"type":"response.failed","response":{"error":{}}})",
       {},
       R"(Codex stream failed: "unknown error")"},
      {R"({"type":"error","error":null})", {}, R"(Codex stream failed: "unknown error")"},
      {R"({"type":"x"} more)", {}, "Failed to parse Codex stream event: "},
      {"", {}, "Failed to parse Codex stream event: "},
      {R"({"delta":"x"})", {}, "Failed to parse Codex stream event: missing field `type`"},
      {R"({"type":"a","type":"b"})",
       {},
       "Failed to parse Codex stream event: duplicate field `type`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto r = handle_codex_stream_event(c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(*r, c.delta);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
    }
  }
}

}  // namespace
}  // namespace quorvane::commands
