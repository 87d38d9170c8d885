// The user's road through the host, on a Secret Service of the test's own:
// sign in to Codex against a token endpoint on loopback, then stream a chat
// answer from a responses server on loopback, then cancel a held one.

#include <gtest/gtest.h>

#include "auth/oauth.hpp"
#include "host_lines.hpp"
#include "json/json.hpp"
#include "support/fake_sse_server.hpp"
#include "support/loopback_port.hpp"
#include "support/mock_token_server.hpp"

namespace quorvane {
namespace {

using testing::FakeSseServer;
using testing::HostLines;
using testing::HostProcess;

std::string access_token_for(std::string_view account) {
  return "eyJhbGciOiJub25lIn0." +
         auth::base64url_encode(R"({"https://api.vendor.example/auth":{"chatgpt_account_id":")" +
                                std::string(account) + "\"}}") +
         ".sig";
}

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
  HostProcess host(
      {{"CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE", "https://auth.vendor.example/oauth/authorize"},
       {"CODEX_OAUTH_TOKEN_URL_OVERRIDE", token.url("/oauth/token")},
       {"CODEX_OAUTH_CLIENT_ID_OVERRIDE", "app_test"},
       {"CODEX_INFERENCE_BASE_URL_OVERRIDE", responses.url("/backend-api")},
       {"CODEX_OAUTH_REDIRECT_URI_OVERRIDE",
        "http://localhost:" + std::to_string(testing::free_loopback_port()) + "/auth/callback"}});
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

}  // namespace
}  // namespace quorvane
