// Deeply nested JSON from every peer the host reads: its own request line,
// a model provider's stream events and replies, the Codex token endpoint and
// `gh`. Each used to overflow the stack and kill the host; each now ends in
// a clear error on its own road while the host goes on serving.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

// 20,000 levels in 40 KB: enough to overflow any thread's stack when read
// recursively.
std::string deep(std::size_t levels = 20000) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string sse(std::string_view event, std::string_view data) {
  return "event: " + std::string(event) + "\ndata: " + std::string(data) + "\n\n";
}

void expect_serving(HostLines& lines, HostProcess& host, int id) {
  host.send_line(R"({"id":)" + std::to_string(id) + R"(,"cmd":"ping"})");
  EXPECT_EQ(lines.answer(id), R"({"id":)" + std::to_string(id) + R"(,"ok":"pong"})");
}

std::vector<std::string> records(HostLines& lines, int channel) {
  EXPECT_TRUE(lines.wait_until([&] {
    const auto got = lines.channel(channel);
    return !got.empty() && (got.back()["type"] == "Stop" || got.back()["type"] == "Error");
  }));
  std::vector<std::string> out;
  for (const auto& m : lines.channel(channel)) out.push_back(json::dump(m));
  return out;
}

TEST(HostDeepJson, RequestLine) {
  HostProcess host;
  HostLines lines(host);
  // The id stands before the depth that fails the parse: the caller still
  // learns which of its calls was refused.
  host.send_line(R"({"id":1,"cmd":"ping","args":{"x":)" + deep(100000) + "}}");
  EXPECT_TRUE(lines.wait_line([](const std::string& l) {
    return l == R"({"id":1,"err":"invalid request: not JSON: recursion limit exceeded"})";
  }));
  expect_serving(lines, host, 2);
}

TEST(HostDeepJson, AnthropicStreamEventAndCompletionReply) {
  FakeSseServer messages;
  HostProcess host({{"QUORVANE_ANTHROPIC_API_URL", messages.url("/v1/messages")}});
  HostLines lines(host);
  host.send_line(R"({"id":1,"cmd":"set_provider_key","args":{"providerId":"anthropic","key":"sk-ant-test"}})");
  ASSERT_EQ(lines.answer(1), R"({"id":1,"ok":null})");

  // A deep event is one malformed event: the text around it still arrives.
  messages.script({FakeSseServer::head(200),
                   FakeSseServer::chunk(sse("content_block_delta", R"({"index":0,"delta":)" + deep() + "}")),
                   FakeSseServer::chunk(sse("content_block_delta",
                                            R"({"index":0,"delta":{"type":"text_delta","text":"still here"}})") +
                                        sse("message_stop", R"({"type":"message_stop"})")),
                   FakeSseServer::end()});
  host.send_line(
      R"({"id":2,"cmd":"chat_stream","args":{"streamId":"s","provider":"anthropic","model":"m","system":"",)"
      R"("messages":[{"role":"user","content":"Hi"}],"tools":[],"onEvent":{"__channel":7}}})");
  EXPECT_EQ(lines.answer(2), R"({"id":2,"ok":null})");
  const auto got = records(lines, 7);
  EXPECT_NE(std::find(got.begin(), got.end(), R"({"type":"Text","data":{"delta":"still here"}})"), got.end())
      << ::testing::PrintToString(got);

  // The completion reply, read whole.
  messages.script({FakeSseServer::head(200, "OK", "application/json"),
                   FakeSseServer::chunk(R"({"content":[{"type":"text","text":)" + deep() + "}]}"),
                   FakeSseServer::end()});
  host.send_line(R"({"id":3,"cmd":"terminal_complete","args":{"provider":"anthropic","model":"m","baseUrl":null,)"
                 R"("request":{"prompt":"p","current_line":"gi","cwd":null,"shell":"bash","recent_output":""}}})");
  const auto answer = lines.answer(3).value_or("");
  EXPECT_NE(answer.find("recursion limit exceeded"), std::string::npos) << answer;
  expect_serving(lines, host, 4);
}

TEST(HostDeepJson, CodexTokenReplyAndStreamEvent) {
  testing::MockTokenServer token;
  FakeSseServer responses;
  auto env = testing::codex_env(token);
  env["CODEX_INFERENCE_BASE_URL_OVERRIDE"] = responses.url("/backend-api");
  HostProcess host(env);
  HostLines lines(host);
  auto sign_in = [&](int id) {
    host.send_line(R"({"id":)" + std::to_string(id) + R"(,"cmd":"start_codex_oauth","args":{}})");
    auto started = json::parse(lines.answer(id).value_or("{}"));
    const auto state = started ? started->value("/ok/state"_json_pointer, std::string()) : std::string();
    host.send_line(R"({"id":)" + std::to_string(id + 1) + R"(,"cmd":"complete_codex_oauth","args":{"stateParam":")" +
                   state + R"(","code":"c"}})");
    return lines.answer(id + 1).value_or("");
  };

  token.reply(200, R"({"access_token":)" + deep() + "}");
  const auto refused = sign_in(1);
  EXPECT_NE(refused.find("recursion limit exceeded"), std::string::npos) << refused;

  token.reply(200, R"({"access_token":")" + testing::access_token_for("a") +
                       R"(","refresh_token":"rt","expires_in":3600})");
  ASSERT_EQ(sign_in(3), R"({"id":4,"ok":{"connected":true,"expired":false,"can_refresh":true}})");

  responses.script({FakeSseServer::head(200),
                    FakeSseServer::chunk(sse("response.output_text.delta",
                                             R"({"type":"response.output_text.delta","delta":)" + deep() + "}")),
                    FakeSseServer::end()});
  host.send_line(
      R"({"id":5,"cmd":"chat_stream","args":{"streamId":"c","provider":"codex","model":"m","system":"",)"
      R"("messages":[{"role":"user","content":"Hi"}],"tools":[],"onEvent":{"__channel":8}}})");
  EXPECT_EQ(lines.answer(5), R"({"id":5,"err":"Failed to parse Codex stream event: recursion limit exceeded"})");
  expect_serving(lines, host, 6);
}

TEST(HostDeepJson, PullRequestStatusFromGh) {
  const auto dir = std::filesystem::temp_directory_path() / ("deep-gh-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "repo");
  {
    std::ofstream(dir / "deep.json") << R"({"number":1,"title":)" << deep() << "}";
    std::ofstream gh(dir / "bin" / "gh");
    gh << "#!/bin/sh\nexec cat '" << (dir / "deep.json").string() << "'\n";
  }
  ::chmod((dir / "bin" / "gh").c_str(), 0755);
  ASSERT_EQ(std::system(("git init -q '" + (dir / "repo").string() + "'").c_str()), 0);
  HostProcess host({{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")}});
  HostLines lines(host);
  host.send_line(R"({"id":1,"cmd":"git_get_pr_status","args":{"repoPath":")" + (dir / "repo").string() + R"("}})");
  EXPECT_EQ(lines.answer(1), R"({"id":1,"ok":null})");
  expect_serving(lines, host, 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane
