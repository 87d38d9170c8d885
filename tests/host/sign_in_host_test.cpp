// The two sign-ins through the host as a hostile token endpoint meets them,
// on a Secret Service of the test's own: garbled replies carrying a secret,
// a disconnect while a refresh is on the wire, and a Codex callback port
// that another program holds.

#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "host_calls.hpp"
#include "host_lines.hpp"
#include "json/json.hpp"
#include "support/loopback_port.hpp"
#include "codex_sign_in.hpp"
#include "support/mock_token_server.hpp"

namespace quorvane {
namespace {

using testing::HostLines;
using testing::HostProcess;
using testing::MockTokenServer;
using testing::port_of;

constexpr std::string_view kCanary = "sk-canary-7Qf3x9";
constexpr std::string_view kNotConnected =
    "Codex is not connected. Connect Codex with OAuth before using this provider.";

using testing::access_token_for;
using testing::codex_env;

void forget_every_sign_in() {
  (void)auth::remove_provider_oauth_tokens("codex");
  for (const char* kind : {"access", "refresh", "provider_config"}) (void)auth::remove_oauth_token(kind);
}
std::optional<std::string> stored_codex() { return auth::read_provider_oauth_tokens("codex").value_or(std::nullopt); }
// Every secret either sign-in may store.
std::vector<std::optional<std::string>> stored_secrets() {
  std::vector<std::optional<std::string>> out{stored_codex()};
  for (const char* kind : {"access", "refresh", "provider_config"})
    out.push_back(auth::read_oauth_token(kind).value_or(std::nullopt));
  return out;
}

std::string log_files(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir / "logs")) {
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

class HostSignIn : public ::testing::Test {
 protected:
  void SetUp() override { forget_every_sign_in(); }
  void TearDown() override { forget_every_sign_in(); }

  // Sends the request; its answer parsed.
  json::Value call(HostProcess& host, HostLines& lines, std::string_view cmd, json::Value args) {
    const int id = ++next_id_;
    host.send_line(json::dump(testing::request(id, std::string(cmd), std::move(args))));
    auto answer = json::parse(lines.answer(id).value_or("null"));
    EXPECT_TRUE(answer) << cmd;
    return answer ? *answer : json::Value();
  }
  json::Value chat(HostProcess& host, HostLines& lines) {
    return call(host, lines, "chat_stream",
                {{"streamId", "s" + std::to_string(next_id_)},
                 {"provider", "codex"},
                 {"model", "m"},
                 {"system", ""},
                 {"messages", json::Value::array({{{"role", "user"}, {"content", "Hi"}}})},
                 {"tools", json::Value::array()},
                 {"onEvent", {{"__channel", 7}}}});
  }

  int next_id_ = 0;
};

// Every road a token reply or a stored token text takes to an error: the
// reader's complaint names no piece of what it read, in the answer, in an
// event or in the log file, and nothing is stored. Bytes that are not UTF-8
// inside an otherwise good token fail the read instead of being repaired.
TEST_F(HostSignIn, GarbledTokenRepliesLeakNoSecretAndStoreNothing) {
  MockTokenServer token;
  HostProcess host(codex_env(token, testing::free_loopback_port()));
  HostLines lines(host);
  const std::string canary(kCanary);

  struct Garble {
    const char* name;
    std::string body;
    bool only_codex = false;  // a good reply for the product sign-in
  };
  const Garble garbles[] = {
      {"control character in a token", R"({"access_token":")" + canary + "\x01\"}"},
      {"token that is not UTF-8",
       R"({"access_token":")" + access_token_for("acct", canary + "\xFF") +
           R"(","refresh_token":"r","expires_in":3600,"user":{"id":"u"}})"},
      {"secret where a record or number belongs",
       R"({"access_token":"a","refresh_token":"r","expires_in":")" + canary + R"(","user":")" + canary + "\"}"},
      {"access token whose claims break off",
       R"({"access_token":"h.)" +
           auth::base64url_encode(R"({"https://api.vendor.example/auth":{"chatgpt_account_id":")" + canary + "\x01") +
           R"(.s","refresh_token":"r","expires_in":3600})",
       true},
  };
  const json::Value provider_config = {{"name", "test"},
                                       {"authorize_url", "https://id.example/authorize"},
                                       {"token_url", token.url("/token")},
                                       {"client_id", "cid"},
                                       {"redirect_uri", ""}};
  const std::string expired_tokens =
      json::dump({{"access_token", access_token_for("old")},
                  {"refresh_token", "rt_old"},
                  {"expires_at_unix_seconds", 0},
                  {"account_id", "acct"}});

  struct Road {
    const char* name;
    bool codex;
    std::string refusal;               // the answer's error begins so
    std::function<void()> prepare;     // what the road needs stored
    std::function<json::Value()> run;  // the last answer of the road
  };
  const Road roads[] = {
      {"product sign-in", false, "Invalid token response: ", [] {},
       [&] {
         auto url = call(host, lines, "start_oauth", {{"providerConfig", provider_config}})["ok"];
         const auto state = auth::form_map(auth::url_query(url.get<std::string>())->value_or("")).at("state");
         return call(host, lines, "handle_oauth_callback",
                     {{"url", "http://127.0.0.1:1/auth/callback?code=c&state=" + state}});
       }},
      {"product refresh", false, "Invalid token refresh response: ",
       [&] {
         ASSERT_TRUE(auth::write_oauth_token("refresh", "rt"));
         ASSERT_TRUE(auth::write_oauth_token("provider_config", json::dump(provider_config)));
       },
       [&] { return call(host, lines, "refresh_access_token", json::Value::object()); }},
      {"Codex sign-in", true, "Failed to parse Codex OAuth token response: ", [] {},
       [&] {
         auto started = call(host, lines, "start_codex_oauth", json::Value::object());
         return call(host, lines, "complete_codex_oauth",
                     {{"stateParam", started["ok"]["state"]}, {"code", "c"}});
       }},
      {"Codex refresh before a chat", true, "Failed to parse Codex OAuth refresh response: ",
       [&] { ASSERT_TRUE(auth::write_provider_oauth_tokens("codex", expired_tokens)); },
       [&] { return chat(host, lines); }},
  };
  for (const auto& road : roads) {
    for (const auto& garble : garbles) {
      if (garble.only_codex && !road.codex) continue;
      SCOPED_TRACE(std::string(road.name) + ", " + garble.name);
      road.prepare();
      const auto before = stored_secrets();
      token.reply(200, garble.body);
      auto answer = road.run();
      EXPECT_EQ(stored_secrets(), before);
      if (!answer["err"].is_string()) {
        ADD_FAILURE() << "not refused: " << json::dump(answer);
        continue;
      }
      const auto err = answer["err"].get<std::string>();
      EXPECT_TRUE(err.starts_with(garble.only_codex ? "Failed to parse Codex access token payload: " : road.refusal))
          << err;
    }
  }

  // Stored tokens that are not a record: every reader of them says so.
  for (const std::string& text :
       {R"({"access_token":")" + canary + "\x01\"}",
        R"({"access_token":"a","refresh_token":"r","expires_at_unix_seconds":")" + canary +
            R"(","account_id":"x"})"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(auth::write_provider_oauth_tokens("codex", text));
    for (auto answer : {call(host, lines, "get_codex_oauth_status", json::Value::object()), chat(host, lines),
                               call(host, lines, "get_provider_key_status", {{"providerId", "codex"}})}) {
      ASSERT_TRUE(answer["err"].is_string()) << json::dump(answer);
      EXPECT_TRUE(answer["err"].get<std::string>().starts_with("Stored Codex OAuth tokens are invalid: "))
          << json::dump(answer);
    }
  }

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  for (const auto& line : lines.all()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  const auto logs = log_files(host.data_dir());
  EXPECT_NE(logs.find("Failed to parse token response: "), std::string::npos);
  EXPECT_EQ(logs.find(kCanary), std::string::npos);
}

// A disconnect while a refresh is on the wire: the refreshed tokens are not
// stored, so the account stays disconnected and the chat says so.
TEST_F(HostSignIn, DisconnectDuringARefreshStaysDisconnected) {
  MockTokenServer token;
  token.reply(200, R"({"access_token":")" + access_token_for("acct_new") +
                       R"(","refresh_token":"rt_new","expires_in":3600})");
  ASSERT_TRUE(auth::write_provider_oauth_tokens(
      "codex", json::dump({{"access_token", access_token_for("acct")},
                           {"refresh_token", "rt_old"},
                           {"expires_at_unix_seconds", 0},
                           {"account_id", "acct"}})));
  HostProcess host(codex_env(token, testing::free_loopback_port()));
  HostLines lines(host);
  token.hold();
  host.send_line(json::dump(testing::request(
      1, "chat_stream",
      {{"streamId", "s"},
       {"provider", "codex"},
       {"model", "m"},
       {"system", ""},
       {"messages", json::Value::array({{{"role", "user"}, {"content", "Hi"}}})},
       {"tools", json::Value::array()},
       {"onEvent", {{"__channel", 7}}}})));
  ASSERT_TRUE(token.wait_requests(1));
  host.send_line(R"({"id":2,"cmd":"delete_codex_oauth_tokens","args":{}})");
  EXPECT_EQ(lines.answer(2), R"({"id":2,"ok":null})");
  token.release();
  EXPECT_EQ(lines.answer(1), R"({"id":1,"err":")" + std::string(kNotConnected) + "\"}");
  host.send_line(R"({"id":3,"cmd":"get_codex_oauth_status","args":{}})");
  EXPECT_EQ(lines.answer(3), R"({"id":3,"ok":{"connected":false,"expired":false,"can_refresh":false}})");
  EXPECT_FALSE(stored_codex());
}

// Connect Codex says at once that the callback port is taken, instead of
// sending the user to a browser whose redirect would reach the other
// program; on a free port the redirect reaches this host.
TEST_F(HostSignIn, CodexCallbackPortHeldByAnotherProgram) {
  MockTokenServer token;
  const int held = testing::hold_loopback_port(testing::free_loopback_port());
  ASSERT_GE(held, 0);
  const auto port = std::to_string(port_of(held));
  {
    HostProcess host(codex_env(token, port_of(held)));
    HostLines lines(host);
    EXPECT_EQ(call(host, lines, "start_codex_oauth", json::Value::object()),
              json::Value({{"id", 1},
                           {"err", "Codex sign-in cannot start: port " + port +
                                       " on 127.0.0.1 is in use by another program (another Quorvane, perhaps). "
                                       "The browser returns to that port: close the program that holds it, then "
                                       "restart Quorvane."}}));
  }
  ::close(held);

  const auto free = testing::free_loopback_port();
  HostProcess host(codex_env(token, free));
  HostLines lines(host);
  next_id_ = 0;
  auto started = call(host, lines, "start_codex_oauth", json::Value::object());
  ASSERT_TRUE(started["ok"].is_object()) << json::dump(started);
  EXPECT_NE(started["ok"]["authorization_url"].get<std::string>().find(
                "redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(free) + "%2Fauth%2Fcallback"),
            std::string::npos);
  auto health = httplib::Client("127.0.0.1", free).Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, "{\"status\":\"ok\",\"port\":" + std::to_string(free) + "}");
}

}  // namespace
}  // namespace quorvane
