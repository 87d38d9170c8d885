// The loopback server and the sign-in commands through the host, as the
// interface meets them: the port answered by get_local_server_port serves
// /health, and a browser redirect becomes the "oauth:callback" event, also
// while other local clients hold connections open.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "host_process.hpp"
#include "json/json.hpp"
#include "slow_client.hpp"

namespace quorvane {
namespace {

using testing::HostProcess;

// The next line that is not an event (the start-up may broadcast).
std::optional<json::Value> next_answer(HostProcess& host, std::vector<json::Value>& events) {
  for (;;) {
    auto line = host.read_line();
    if (!line) return std::nullopt;
    auto v = json::parse(*line);
    if (!v) return std::nullopt;
    if (v->contains("event")) {
      events.push_back(*v);
      continue;
    }
    return *v;
  }
}

// The loopback server's port as the interface asks for it.
std::optional<std::uint16_t> local_server_port(HostProcess& host, std::vector<json::Value>& events) {
  host.send_line(R"({"id":1,"cmd":"get_local_server_port","args":{}})");
  const auto port = next_answer(host, events);
  EXPECT_TRUE(port && (*port)["ok"].is_number_unsigned()) << (port ? json::dump(*port) : "no answer");
  if (!port || !(*port)["ok"].is_number_unsigned()) return std::nullopt;
  return (*port)["ok"].get<std::uint16_t>();
}

TEST(HostAuth, LoopbackServerRedirectAndAccountState) {
  HostProcess host;
  std::vector<json::Value> events;
  const auto port = local_server_port(host, events);
  ASSERT_TRUE(port);
  const auto p = *port;

  httplib::Client client("127.0.0.1", p);
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, "{\"status\":\"ok\",\"port\":" + std::to_string(p) + "}");
  // The redirect of a sign-in nobody started (any web page can send one): a
  // plain answer, and nothing for the window.
  auto page = client.Get("/auth/callback?code=c1&state=s1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "No sign-in is in progress.");

  host.send_line(R"({"id":2,"cmd":"get_auth_state","args":{}})");
  auto state = next_answer(host, events);
  ASSERT_TRUE(state);
  EXPECT_EQ(json::dump((*state)["ok"]),
            R"({"user_id":null,"email":null,"is_authenticated":false,"provider":null,"token_expiry":null})");
  EXPECT_TRUE(events.empty()) << events.size() << " events";
  // Were it handed over anyway, the state would still be refused.
  const auto url = "http://127.0.0.1:" + std::to_string(p) + "/auth/callback?code=c1&state=s1";
  host.send_line(R"({"id":3,"cmd":"handle_oauth_callback","args":{"url":")" + url + "\"}}");
  auto refused = next_answer(host, events);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["err"], "Invalid or expired state parameter");
}

// Two local connections that trickle header lines and never end their
// requests held both of the server's workers, so /health and the browser's
// redirect waited as long as the trickle went on.
TEST(HostAuth, SlowLocalClientsLeaveHealthAndCallbackAnswered) {
  HostProcess host;
  std::vector<json::Value> events;
  const auto port = local_server_port(host, events);
  ASSERT_TRUE(port);
  const auto p = *port;

  testing::SlowClient slow1(p, "GET /health HTTP/1.1");
  testing::SlowClient slow2(p, "GET /auth/callback?code=slow&state=slow HTTP/1.1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both taken up by workers

  httplib::Client client("127.0.0.1", p);
  client.set_read_timeout(std::chrono::seconds(60));
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  auto page = client.Get("/auth/callback?code=c1&state=s1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Answered beside them, not after the server gave up on them.
  EXPECT_TRUE(slow1.open());
  EXPECT_TRUE(slow2.open());

  // No sign-in waits for a redirect, so none became an event.
  host.send_line(R"({"id":2,"cmd":"get_auth_state","args":{}})");
  ASSERT_TRUE(next_answer(host, events));
  EXPECT_TRUE(events.empty()) << events.size() << " events";
}

}  // namespace
}  // namespace quorvane
