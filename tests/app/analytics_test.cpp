/*
 * Checks telemetry against a loopback HTTP server that records what reaches it. A test fills the
 * settings row, points POSTHOG_KEY and POSTHOG_HOST at its values, then reads consent with
 * telemetry_consent and passes the result to capture, or calls prepare_capture and send_capture
 * directly. Environment variables are process-wide, so scoped guards put the old values back when
 * a block or test ends. The server's request list grows through a test, so the expected counts are
 * running totals. The last test drives the same reporting through the panic hook, from child
 * processes.
 */
#include "app/analytics.hpp"

#include "app/panic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "loopback_http.hpp"
#include "settings_fixture.hpp"

namespace quorvane::app {
namespace {

using quorvane::testing::LoopbackHttp;

// Sets or clears an environment variable for one test.
class ScopedEnv {
 public:
  // Takes the old value as a string copy before changing the variable, because the pointer getenv
  // returns may not survive setenv. An empty optional unsets the variable, which is a different
  // state from setting it to an empty string.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // Puts back the saved value, or unsets the variable if it did not exist before. Guards are
  // destroyed in reverse order of declaration, so nested guards on one name unwind correctly.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Kept as a bare pointer and read again in the destructor, so the name must outlive the guard;
  // the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Adds a way to put exact column values into the settings row, including ones such as NULL and 2.
class AnalyticsTest : public commands::testing::SettingsFixture {
 protected:
  // Both arguments are pasted into the statement as SQL text, so a string value brings its own
  // quotes: "'id-1'" stores id-1, while "NULL" stores a null. The row has to exist first, since an
  // UPDATE that matches no row changes nothing.
  void set_row(const char* telemetry_enabled, const char* anonymous_id) {
    (void)(*state_->db->lock())->get_settings();  // makes the row
    // The lock taken in the statement above was a temporary and is already released when this
    // update runs.
    exec(std::string("UPDATE settings SET telemetry_enabled = ") + telemetry_enabled +
         ", anonymous_id = " + anonymous_id);
  }
};

// The cases fix how properties are merged. An object gains $geoip_disable and source, and a source
// given by the caller is overwritten: "ui" goes out as "backend". Nested keys are sorted too, so z
// given as b, a is sent as a, b. Null and list properties go out unchanged, with nothing added.
TEST_F(AnalyticsTest, PayloadIsPostedWithSortedKeysByteForByte) {
  LoopbackHttp server(500);  // an error status changes nothing
  ScopedEnv key("POSTHOG_KEY", "phc_testkey");
  ScopedEnv host("POSTHOG_HOST", server.origin());
  set_row("1", "'id-1'");
  struct Case {
    const char* event;
    nlohmann::json properties;
    std::string body;
  } cases[] = {
      {"pty_spawn_failed", {{"reason_code", "spawn_error"}},
       R"({"api_key":"phc_testkey","distinct_id":"id-1","event":"pty_spawn_failed",)"
       R"("properties":{"$geoip_disable":true,"reason_code":"spawn_error","source":"backend"}})"},
      {"own_source", {{"source", "ui"}, {"z", {{"b", 1}, {"a", 2}}}},
       R"({"api_key":"phc_testkey","distinct_id":"id-1","event":"own_source",)"
       R"("properties":{"$geoip_disable":true,"source":"backend","z":{"a":2,"b":1}}})"},
      {"null_props", nullptr,
       R"({"api_key":"phc_testkey","distinct_id":"id-1","event":"null_props","properties":null})"},
      {"list_props", {1, 2},
       R"({"api_key":"phc_testkey","distinct_id":"id-1","event":"list_props","properties":[1,2]})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].event);
    auto consent = telemetry_consent(*state_->db);
    capture(consent.enabled, consent.distinct_id, cases[i].event, cases[i].properties);
    // Waits for the running total, not for one request: in round i the list should hold i + 1
    // entries, and the newest is at index i.
    auto got = server.wait_for(i + 1);
    ASSERT_EQ(got.size(), i + 1);
    const auto& r = got[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/capture/");
    EXPECT_EQ(r.body, cases[i].body);
    std::vector<std::string> names;
    // Header lines are recorded as "Name: value"; cutting at the first colon leaves the name.
    // Sorting then makes the comparison independent of the order sent, while an extra or missing
    // header still fails.
    for (const auto& h : r.headers) names.push_back(h.substr(0, h.find(':')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));
    EXPECT_NE(std::find(r.headers.begin(), r.headers.end(), "Content-Type: application/json"),
              r.headers.end());
  }
}

// Sending needs an enabled flag other than NULL or 0, an id that is neither NULL nor empty, and a
// key. The flag 2 counts as enabled. The two sending cases stand last, so a request that slipped
// out of an earlier case would upset their count or their event name.
TEST_F(AnalyticsTest, NoRequestWithoutConsentKeyOrId) {
  LoopbackHttp server;
  ScopedEnv host("POSTHOG_HOST", server.origin());
  struct Case {
    const char* enabled;
    const char* id;
    const char* key;  // nullptr: unset, falls back to the build's empty default
    bool sends;
  } cases[] = {
      {"NULL", "'id'", "k", false}, {"0", "'id'", "k", false},  {"1", "NULL", "k", false},
      {"1", "''", "k", false},      {"1", "'id'", "", false},    {"1", "'id'", nullptr, false},
      {"2", "'id'", "k", true},     {"1", "'id'", "k", true},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.enabled) + " " + c.id + " " + (c.key ? c.key : "unset"));
    set_row(c.enabled, c.id);
    ScopedEnv key("POSTHOG_KEY", c.key ? std::optional<std::string>(c.key) : std::nullopt);
    auto consent = telemetry_consent(*state_->db);
    // The flag's text doubles as the event name, so the body received later shows which case it
    // came from: the case with flag 2 must arrive as event "2".
    capture(consent.enabled, consent.distinct_id, c.enabled, nlohmann::json::object());
    if (c.sends) {
      ++expected;
      // Earlier captures would have been started before this one.
      auto got = server.wait_for(expected);
      ASSERT_EQ(got.size(), expected);
      EXPECT_NE(got.back().body.find(std::string("\"event\":\"") + c.enabled + "\""),
                std::string::npos);
    }
  }
  // A request that should not exist cannot be waited for, so late ones get a short time to arrive
  // before the final count, which must still be 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.requests().size(), expected);
}

TEST_F(AnalyticsTest, KeyAndHostFromTheEnvironment) {
  {
    ScopedEnv key("POSTHOG_KEY", "");
    ScopedEnv host("POSTHOG_HOST", "");
    EXPECT_EQ(telemetry_api_key(), "");  // the build's default: none configured
    EXPECT_EQ(telemetry_host(), "");
    auto r = prepare_capture(true, "id", "e", nullptr);
    EXPECT_FALSE(r);
  }
  {
    // The spaces around the key must reach the body unchanged: the value is not trimmed.
    ScopedEnv key("POSTHOG_KEY", " k ");
    ScopedEnv host("POSTHOG_HOST", "");
    auto r = prepare_capture(true, "id", "e", nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "/capture/");
    send_capture(*r);  // an invalid URL is a debug line, nothing more
    EXPECT_NE(r->body.find("\"api_key\":\" k \""), std::string::npos);
  }
  {
    // The byte 0xff cannot occur in UTF-8 text, so the key reads as empty. The host beside it is
    // still returned as written, with its trailing slash.
    ScopedEnv key("POSTHOG_KEY", "\xff");
    ScopedEnv host("POSTHOG_HOST", "https://h.example/");
    EXPECT_EQ(telemetry_api_key(), "");  // not valid UTF-8
    EXPECT_EQ(telemetry_host(), "https://h.example/");
  }
}

// The one recorded request shows that the send got as far as delivering it, so the call came back
// from waiting on the reply and not from an early connection failure.
TEST_F(AnalyticsTest, StalledServiceEndsWithinTheTimeLimit) {
  LoopbackHttp server(200, "", LoopbackHttp::kStall);
  ScopedEnv key("POSTHOG_KEY", "k");
  ScopedEnv host("POSTHOG_HOST", server.origin());
  auto r = prepare_capture(true, "id", "e", nullptr);
  ASSERT_TRUE(r);
  send_capture(*r, std::chrono::milliseconds(300));  // returns rather than hanging
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AnalyticsTest, ConsentReadDoesNotBlockOnItsOwnThreadsLockOrAPoisonedOne) {
  set_row("1", "'id'");
  EXPECT_TRUE(telemetry_consent(*state_->db).enabled);
  {
    // The same thread holds the lock while it asks for consent, so waiting for the lock would hang
    // the test. The read must give up and report no consent with an empty id.
    auto held = state_->db->lock();
    ASSERT_TRUE(held);
    auto c = telemetry_consent(*state_->db);
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.distinct_id, "");
  }
  // The guard above has gone out of scope, so from here the poisoned state alone accounts for the
  // refusal.
  state_->db->poison();
  EXPECT_FALSE(telemetry_consent(*state_->db).enabled);
}

// A panic reports itself before the process ends: one POST with the place
// it happened, then the usual report. The child processes die; the server
// lives in the test.
TEST_F(AnalyticsTest, PanicsAndUncaughtExceptionsReportOnceThenAbort) {
  LoopbackHttp server;
  ScopedEnv key("POSTHOG_KEY", "phc_k");
  ScopedEnv host("POSTHOG_HOST", server.origin());
  set_row("1", "'id-9'");
  install_panic_hook(state_->db);
  // Must stay directly above the line that calls panic: the expected location is this line's
  // number plus one, and anything put between the two breaks the body comparison below.
  const int line = __LINE__ + 1;
  EXPECT_DEATH(panic("the pane table is inconsistent"),
               "\\[panic\\] the pane table is inconsistent at .*analytics_test.cpp");
  auto got = server.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body,
            std::string(R"({"api_key":"phc_k","distinct_id":"id-9","event":"backend_panic",)") +
                R"("properties":{"$geoip_disable":true,"location":")" + __FILE__ + ":" +
                std::to_string(line) + R"(","source":"backend"}})");

  // An exception nothing caught, on a thread of its own: the default
  // handler still names it.
  EXPECT_DEATH(std::thread([] { throw std::runtime_error("lost"); }).join(),
               "terminate called after throwing an instance of 'std::runtime_error'");
  got = server.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].body.find(R"("location":"<uncaught exception>:0")"), std::string::npos);

  // While the failing thread holds the database lock: no wait, no report.
  EXPECT_DEATH(
      {
        auto held = state_->db->lock();
        panic("inside a database call");
      },
      "inside a database call");
  // Time for an unwanted third request to show up; the total has to stay at 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.requests().size(), 2u);

  // Declined: nothing at all.
  set_row("0", "'id-9'");
  // The message must still be printed when consent is withdrawn; only the POST is left out.
  EXPECT_DEATH(panic("declined"), "declined");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace quorvane::app
