// The user's road through the host, on a Secret Service of the test's own:
// sign in to Codex against a token endpoint on loopback, then stream a chat
// answer from a responses server on loopback, then cancel a held one; and
// Anthropic answers whose tool input is large or nested without end.

#include <gtest/gtest.h>

#include "auth/oauth.hpp"
#include "host_lines.hpp"
#include "json/json.hpp"
#include "support/fake_sse_server.hpp"
#include "support/loopback_port.hpp"
#include "codex_sign_in.hpp"
#include "support/mock_token_server.hpp"

namespace quorvane {
namespace {

using testing::FakeSseServer;
using testing::HostLines;
using testing::HostProcess;

using testing::access_token_for;

std::string delta(std::string_view text) {
  return R"(event: response.output_text.delta
data: {"type":"response.output_text.delta","delta":")" +
         std::string(text) + "\"}\n\n";
}

TEST(HostChatStream, CodexSignInThenStreamAndCancel) {
  testing::MockTokenServer token;
  token.reply(200, R"({"access_token":")" + access_token_for("acct_9") +
                       R"(","refresh_token":"rt","expires_in":3600})");
  FakeSseServer responses;
  auto env = testing::codex_env(token);
  env["CODEX_INFERENCE_BASE_URL_OVERRIDE"] = responses.url("/backend-api");
  HostProcess host(env);
  HostLines lines(host);

  host.send_line(R"({"id":1,"cmd":"start_codex_oauth","args":{}})");
  auto started = json::parse(lines.answer(1).value_or("{}"));
  ASSERT_TRUE(started && (*started)["ok"].is_object()) << json::dump(*started);
  const auto state = (*started)["ok"]["state"].get<std::string>();
  host.send_line(R"({"id":2,"cmd":"complete_codex_oauth","args":{"stateParam":")" + state +
                 R"(","code":"c"}})");
  ASSERT_EQ(lines.answer(2),
            R"({"id":2,"ok":{"connected":true,"expired":false,"can_refresh":true}})");

  responses.script(
      {FakeSseServer::head(200), FakeSseServer::chunk(delta("Hel")), FakeSseServer::pause(20),
       FakeSseServer::chunk(delta("lo") + "event: done\ndata: [DONE]\n\n"), FakeSseServer::end()});
  const std::string args =
      R"("provider":"codex","model":"m","system":"","messages":[{"role":"user","content":"Hi"}],"tools":[])";
  host.send_line(R"({"id":3,"cmd":"chat_stream","args":{"streamId":"a",)" + args +
                 R"(,"onEvent":{"__channel":5}}})");
  EXPECT_EQ(lines.answer(3), R"({"id":3,"ok":null})");
  std::vector<std::string> got;
  for (const auto& m : lines.channel(5)) got.push_back(json::dump(m));
  EXPECT_EQ(got, (std::vector<std::string>{R"({"type":"Text","data":{"delta":"Hel"}})",
                                           R"({"type":"Text","data":{"delta":"lo"}})",
                                           R"({"type":"Stop","data":{"reason":"eof"}})"}));
  const auto req = responses.requests().at(0);
  EXPECT_EQ(req.path, "/backend-api/codex/responses");
  EXPECT_EQ(req.header("chatgpt-account-id"), "acct_9");

  // A held answer, cancelled by the user.
  responses.script(
      {FakeSseServer::head(200), FakeSseServer::chunk(delta("Hel")), FakeSseServer::gate()});
  host.send_line(R"({"id":4,"cmd":"chat_stream","args":{"streamId":"b",)" + args +
                 R"(,"onEvent":{"__channel":6}}})");
  ASSERT_TRUE(lines.wait_until([&] { return !lines.channel(6).empty(); }));
  host.send_line(R"({"id":5,"cmd":"cancel_chat_stream","args":{"streamId":"b"}})");
  EXPECT_EQ(lines.answer(5), R"({"id":5,"ok":null})");
  EXPECT_EQ(lines.answer(4), R"({"id":4,"ok":null})");
  EXPECT_TRUE(responses.wait_client_closed(std::chrono::seconds(5)));
  EXPECT_EQ(lines.channel(6).size(), 1u);
}

// An Anthropic answer carrying one tool call whose input comes in
// `fragments`, each as its own body chunk.
std::vector<FakeSseServer::Step> tool_answer(const std::vector<std::string>& fragments) {
  auto event = [](std::string_view name, const std::string& data) {
    return "event: " + std::string(name) + "\ndata: " + data + "\n\n";
  };
  std::vector<FakeSseServer::Step> steps{
      FakeSseServer::head(200),
      FakeSseServer::chunk(event(
          "content_block_start",
          R"({"index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":"read_file"}})"))};
  for (const auto& f : fragments) {
    std::string data = R"({"index":0,"delta":{"type":"input_json_delta","partial_json":)";
    json::append_string(data, f);
    steps.push_back(FakeSseServer::chunk(event("content_block_delta", data + "}}")));
  }
  steps.push_back(FakeSseServer::chunk(event("content_block_stop", R"({"index":0})") +
                                       event("message_stop", "{}")));
  steps.push_back(FakeSseServer::end());
  return steps;
}

// The host with an Anthropic key, streaming from `server`; the records of
// stream `id` on channel `ch` once its call has answered.
struct AnthropicHost {
  explicit AnthropicHost(FakeSseServer& server)
      : host({{"QUORVANE_ANTHROPIC_API_URL", server.url("/v1/messages")}}), lines(host) {
    host.send_line(
        R"({"id":1,"cmd":"set_provider_key","args":{"providerId":"anthropic","key":"sk-test"}})");
    EXPECT_EQ(lines.answer(1), R"({"id":1,"ok":null})");
  }
  std::vector<json::Value> stream(int id, int ch) {
    host.send_line(R"({"id":)" + std::to_string(id) +
                   R"(,"cmd":"chat_stream","args":{"streamId":"s)" + std::to_string(id) +
                   R"(","provider":"anthropic","model":"m","system":"","messages":[{"role":"user","content":"Hi"}],"tools":[],"onEvent":{"__channel":)" +
                   std::to_string(ch) + "}}}");
    EXPECT_EQ(lines.answer(id), R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
    return lines.channel(ch);
  }
  HostProcess host;
  HostLines lines;
};

// A tool input of 1 MB in 4000 fragments: read once when its block ends,
// not again after every fragment (which took minutes).
TEST(HostChatStream, ToolInputOfManyFragmentsIsReadOnce) {
  FakeSseServer server;
  std::vector<std::string> fragments{R"({"path":"a.txt","text":")"};
  for (int i = 0; i < 4000; ++i) fragments.push_back(std::string(255, 'x') + "y");
  fragments.push_back(R"("})");
  server.script(tool_answer(fragments));
  AnthropicHost h(server);
  const auto records = h.stream(2, 7);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["type"], "ToolCall");
  std::string joined;
  for (const auto& f : fragments) joined += f;
  EXPECT_EQ(records[0]["data"]["input"], joined);
  EXPECT_TRUE(records[0]["data"]["parse_error"].is_null());
  EXPECT_EQ(json::dump(records[1]), R"({"type":"Stop","data":{"reason":"end_turn"}})");
}

// A model's tool input of 240 KB nested 20000 deep (text in its context is
// enough), each object gaining a second member after its nested one: the
// call carries the reader's refusal and the host lives on.
TEST(HostChatStream, DeeplyNestedToolInputIsRefusedNotACrash) {
  FakeSseServer server;
  std::vector<std::string> fragments;
  constexpr int kDepth = 20000;
  for (int i = 0; i < kDepth; i += 200) {
    std::string f;
    for (int j = 0; j < 200; ++j) f += R"({"b":)";
    fragments.push_back(f);
  }
  std::string close = "1";
  for (int i = 0; i < kDepth; ++i) close += R"(,"a":1})";
  fragments.push_back(close);
  server.script(tool_answer(fragments));
  AnthropicHost h(server);
  const auto records = h.stream(2, 7);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["type"], "ToolCall");
  EXPECT_EQ(records[0]["data"]["input"].get<std::string>().size(), std::size_t{kDepth} * 12 + 1);
  ASSERT_TRUE(records[0]["data"]["parse_error"].is_string());
  EXPECT_NE(records[0]["data"]["parse_error"].get<std::string>().find("recursion limit exceeded"),
            std::string::npos)
      << records[0]["data"]["parse_error"].get<std::string>();
  h.host.send_line(R"({"id":3,"cmd":"get_provider_key_status","args":{"providerId":"anthropic"}})");
  EXPECT_TRUE(h.lines.answer(3));
}

}  // namespace
}  // namespace quorvane
