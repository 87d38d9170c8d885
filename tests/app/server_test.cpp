/*
 * Runs the local HTTP server on real loopback sockets and checks what it answers and what it
 * broadcasts. A sign-in callback is parsed, rebuilt as a clean URL and handed to the emit function
 * as a JSON string, while the browser gets a page. The server listens on its own port and, where
 * it can, on a Codex port over both IPv4 and IPv6. Requests run on other threads, so the recorded
 * events sit behind a mutex, and the recorder has to outlive the server that calls it. Slow
 * clients and busy ports have tests of their own.
 */
#include "app/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"
#include "support/loopback_port.hpp"
#include "support/slow_client.hpp"

namespace quorvane::app {
namespace {

// Records each broadcast as an event name and payload. The function from fn() holds a pointer to
// this object, so the object must stay in place and outlive the server using it.
struct Events {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> seen;
  EmitFn fn() {
    return [this](std::string_view event, std::string payload) {
      std::lock_guard lk(m);
      seen.emplace_back(std::string(event), std::move(payload));
    };
  }
  // Empties the list while returning it, so the next check counts just what came after this call.
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lk(m);
    return std::exchange(seen, {});
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Uses a free port instead of the fixed default, so the tests do not collide with another
    // program on that port.
    codex_port_ = testing::free_loopback_port();
    auto s = LocalServer::start(events_.fn(), LocalServerOptions{codex_port_, {}, {}});
    ASSERT_TRUE(s) << s.error().text;
    server_ = std::move(*s);
  }
  httplib::Client client(std::uint16_t port) {
    httplib::Client c("127.0.0.1", port);
    c.set_url_encode(false);  // the query goes out exactly as written
    return c;
  }
  // Declared before server_ and so destroyed after it: a request still running during shutdown can
  // record its event.
  Events events_;
  std::uint16_t codex_port_ = 0;
  std::unique_ptr<LocalServer> server_;
};

TEST_F(ServerTest, HealthAnswersEachListenersPort) {
  EXPECT_EQ(server_->codex_listeners(), 2);
  EXPECT_FALSE(server_->codex_unavailable());
  auto main = client(server_->port()).Get("/health");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->status, 200);
  EXPECT_EQ(main->body, "{\"status\":\"ok\",\"port\":" + std::to_string(server_->port()) + "}");
  EXPECT_EQ(main->get_header_value("Content-Type"), "application/json");
  auto codex = client(codex_port_).Get("/health");
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->body, "{\"status\":\"ok\",\"port\":" + std::to_string(codex_port_) + "}");
}

// The query is decoded and written again, not copied. A plus sign means a space and comes out as
// %20, code is put before state, and of a repeated state the last one wins: state=1&state=2&code=c
// becomes code=c&state=2. Without parameters there is no question mark either.
TEST_F(ServerTest, CallbackIsBroadcastAsTheRebuiltUrl) {
  const auto base = "http://127.0.0.1:" + std::to_string(server_->port()) + "/auth/callback";
  struct Case {
    std::string query;
    std::string url;
  };
  const Case cases[] = {
      {"", base},
      {"?code=a+b&state=x", base + "?code=a%20b&state=x"},
      {"?state=1&state=2&code=c", base + "?code=c&state=2"},
      {"?code=%26%3D%2F%3A", base + "?code=%26%3D%2F%3A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = client(server_->port()).Get("/auth/callback" + c.query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto seen = events_.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "oauth:callback");
    // The payload is a JSON string, hence the quotes around the URL.
    EXPECT_EQ(seen[0].second, "\"" + c.url + "\"");
  }
}

TEST_F(ServerTest, PageSaysCompleteOnlyWhenACodeCameBack) {
  EXPECT_EQ(callback_page().size(), 825u);
  auto done = client(server_->port()).Get("/auth/callback?code=c&state=s");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->body, callback_page());
  // An error outweighs a code: the last query carries both and still gets the incomplete page. The
  // status stays 200 in these cases.
  for (const char* query : {"?error=access_denied&state=s", "?state=s", "?code=c&error=denied"}) {
    auto res = client(server_->port()).Get(std::string("/auth/callback") + query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, callback_incomplete_page());
    EXPECT_EQ(res->body.find("Sign-in complete"), std::string::npos);
  }
  // One event from the completed callback and three from the loop: the page shown to the browser
  // does not decide whether the URL is broadcast.
  EXPECT_EQ(events_.take().size(), 4u);  // the completion commands judge them
}

TEST_F(ServerTest, CallbackOnTheIpv6ListenerIsRebuiltOnIpv4) {
  httplib::Client v6("::1", codex_port_);
  auto res = v6.Get("/auth/callback?code=k&state=codex_s");
  ASSERT_TRUE(res);
  auto seen = events_.take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, "\"http://127.0.0.1:" + std::to_string(codex_port_) + "/auth/callback?code=k&state=codex_s\"");
}

// Covers a wrong method, an unknown path, a foreign Host header and an overlong URL. The events
// are looked at once, at the end, so a broadcast from whichever request would fail the test.
TEST_F(ServerTest, RefusedRequestsEmitNothing) {
  auto c = client(server_->port());
  auto post = c.Post("/auth/callback?code=c&state=s", "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_NE(post->status, 200);
  auto other = c.Get("/other?code=c&state=s");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  // A page reaching us through another name (DNS rebinding).
  auto foreign = c.Get("/auth/callback?code=c&state=s", {{"Host", "evil.example:" + std::to_string(server_->port())}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  // The Host check covers the health path as well, not just the callback.
  auto foreign_health = c.Get("/health", {{"Host", "evil.example"}});
  ASSERT_TRUE(foreign_health);
  EXPECT_EQ(foreign_health->status, 403);
  // A code of 20000 characters goes past the accepted URL length, and the client gets 414 as a
  // proper reply instead of a dropped connection.
  auto huge = c.Get("/auth/callback?code=" + std::string(20000, 'a') + "&state=s");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 414);
  EXPECT_TRUE(events_.take().empty());
}

// Any web page can send the browser to the callback (an image would do): with
// no sign-in waiting for it, it is answered plainly and broadcast nowhere.
TEST(Server, ACallbackWithNoSignInInProgressRaisesNothing) {
  Events events;
  // Read by the server's threads while the test changes it, hence atomic. It is captured by
  // reference, so it is declared before the server and outlives it.
  std::atomic<bool> pending = false;
  LocalServerOptions options{0, {}, {}};
  options.sign_in_pending = [&pending] { return pending.load(); };
  auto s = LocalServer::start(events.fn(), options);
  ASSERT_TRUE(s) << s.error().text;
  httplib::Client c("127.0.0.1", (*s)->port());
  for (const char* query : {"?code=c&state=s", "?error=access_denied", ""}) {
    auto res = c.Get(std::string("/auth/callback") + query);
    ASSERT_TRUE(res) << query;
    EXPECT_EQ(res->body, "No sign-in is in progress.") << query;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_TRUE(events.take().empty());
  // Flipped while the server is running: the next callback is accepted, which shows that the
  // question is asked per request and not once at start.
  pending = true;
  auto res = c.Get("/auth/callback?code=c&state=s");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, callback_page());
  EXPECT_EQ(events.take().size(), 1u);
}

// Each header line renewed the read time, so a client trickling lines kept
// its connection, and a worker, for as long as it liked.
TEST_F(ServerTest, ARequestTricklingInIsCutOffAtItsDeadline) {
  testing::SlowClient slow(server_->port(), "GET /auth/callback?code=slow&state=slow HTTP/1.1");
  // An upper bound for the test itself. The loop normally ends sooner, when the server closes the
  // connection; without the bound a regression would hang here.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (slow.open() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(slow.open()) << "still served after a minute of trickling";
  // The request never became complete, so the code and state in its first line must not have been
  // acted on.
  EXPECT_TRUE(events_.take().empty());
}

// Stopping waited for the requests in progress, and a trickling one never
// ended, so the program could not exit while a local client trickled.
TEST(Server, StoppingEndsTheRequestsInProgress) {
  Events events;
  auto s = LocalServer::start(events.fn(), LocalServerOptions{0, {}, {}});
  ASSERT_TRUE(s) << s.error().text;
  testing::SlowClient slow((*s)->port(), "GET /health HTTP/1.1");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // taken up by a worker
  const auto started = std::chrono::steady_clock::now();
  // The arrow goes through the result to the unique_ptr inside, so this destroys the server. The
  // destructor has to end the trickling request before it returns, and the time measured is the
  // time it takes.
  s->reset();
  // Well before the request's own deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(slow.open());
}

TEST(Server, BusyCodexPortIsAWarningNotAFailure) {
  testing::LogCapture log{"quorvane_lib::server"};
  const auto port = testing::free_loopback_port();
  int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  Events events;
  auto s = LocalServer::start(events.fn(), LocalServerOptions{port, {}, {}});
  ::close(held);
  // The blocking socket was closed just before this check, so a failed assertion does not leak it.
  // By then start has already made its attempt to bind.
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->codex_listeners(), 1);
  // The browser may reach the other program: the sign-in is told so.
  EXPECT_TRUE((*s)->codex_unavailable().value_or("").starts_with("port " + std::to_string(port) +
                                                                  " on 127.0.0.1 is in use by another program"));
  EXPECT_TRUE(log.contains("[server] Codex OAuth callback server unavailable on 127.0.0.1:" + std::to_string(port) +
                           ": Address already in use"));
  // The main listener must still take callbacks and broadcast them although part of the Codex port
  // was refused.
  auto res = httplib::Client("127.0.0.1", (*s)->port()).Get("/auth/callback?code=c&state=s");
  ASSERT_TRUE(res);
  EXPECT_EQ(events.take().size(), 1u);
}

// A redirect's port is used when the scheme is http, the host is a loopback name or address in
// either letter case, and the port is written out as a number from 1 to 65535. Otherwise the
// default applies: 70000 is too large, 4x is not a number, 0 cannot be connected to, and a URL
// without a port does not mean 80 here.
TEST(Server, CodexCallbackPortFollowsALoopbackRedirect) {
  const std::pair<std::optional<std::string_view>, std::uint16_t> cases[] = {
      {std::nullopt, kCodexCallbackPort},
      {"http://localhost:40123/auth/callback", 40123},
      {"http://127.0.0.1:40123", 40123},
      {"http://[::1]:40123/cb?x=1", 40123},
      {"http://LOCALHOST:40123/", 40123},
      {"https://localhost:40123/auth/callback", kCodexCallbackPort},  // no TLS on the listener
      {"http://example.com:40123/auth/callback", kCodexCallbackPort},
      {"http://localhost/auth/callback", kCodexCallbackPort},
      {"http://localhost:0/", kCodexCallbackPort},
      {"http://localhost:70000/", kCodexCallbackPort},
      {"http://localhost:4x/", kCodexCallbackPort},
      {"", kCodexCallbackPort},
  };
  for (const auto& [uri, port] : cases) EXPECT_EQ(codex_callback_port(uri), port) << uri.value_or("(unset)");
}

}  // namespace
}  // namespace quorvane::app
