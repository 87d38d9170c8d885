/*
 * Drives the Codex OAuth commands against a local mock token endpoint and an in-memory keyring,
 * both put in place by the fixture. A sign-in takes two calls: starting one parks a verifier under
 * a fresh state, and completing it takes that entry, exchanges the code and stores the tokens. The
 * refresh tests skip the sign-in, store tokens at a chosen distance from a fixed clock and then
 * ask for credentials. Environment variables outlive a single test, so the fixture sets and clears
 * them around its tests.
 */
#include "commands/codex.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "commands/settings_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/mock_token_server.hpp"

namespace quorvane::commands {
namespace {

constexpr const char* kClaim = "https://api.vendor.example/auth";

// Builds a three-part token whose middle part is base64url JSON with the account id nested under
// the kClaim key. The last part is plain text, so the tests rely on the claim being read without a
// signature check. The same account gives the same string, which lets tests compare tokens by
// rebuilding them.
std::string access_token_for(std::string_view account) {
  const std::string payload =
      std::string("{\"") + kClaim + "\":{\"chatgpt_account_id\":\"" + std::string(account) + "\"},\"sub\":\"x\"}";
  return "eyJhbGciOiJub25lIn0." + auth::base64url_encode(payload) + ".sig";
}

// The keyring and the token server are members, so they exist before SetUp runs and the server's
// URL can go into the token override.
class CodexCommands : public testing::SettingsFixture {
 protected:
  // The redirect override is cleared, not set, so the tests see the default redirect even when the
  // calling shell exports one.
  void SetUp() override {
    SettingsFixture::SetUp();
    auth::set_backend(keyring_);
    ::setenv("CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE", "https://auth.vendor.example/oauth/authorize", 1);
    ::setenv("CODEX_OAUTH_TOKEN_URL_OVERRIDE", token_.url("/oauth/token").c_str(), 1);
    ::setenv("CODEX_OAUTH_CLIENT_ID_OVERRIDE", "app_test", 1);
    ::unsetenv("CODEX_OAUTH_REDIRECT_URI_OVERRIDE");
  }
  // Undoes SetUp in reverse: the variables, then the keyring, and the base fixture last. A
  // variable left behind would reach later tests in the same process.
  void TearDown() override {
    for (const char* v : {"CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE", "CODEX_OAUTH_TOKEN_URL_OVERRIDE",
                          "CODEX_OAUTH_CLIENT_ID_OVERRIDE", "CODEX_OAUTH_REDIRECT_URI_OVERRIDE"})
      ::unsetenv(v);
    auth::set_backend(nullptr);
    SettingsFixture::TearDown();
  }
  // Opens a sign-in and returns its state for the completing call. A fatal ASSERT returns void and
  // so does not compile in a function with a result, hence the EXPECT.
  std::string start() {
    auto r = start_codex_oauth(state());
    EXPECT_TRUE(r) << r.error().text;
    return r->state;
  }
  // The extra text is spliced in right after the access_token member, so a non-empty one has to
  // begin with a comma to keep the body valid JSON.
  void reply_tokens(std::string_view extra) {
    token_.reply(200, "{\"access_token\":\"" + access_token_for("acct_1") + "\"" + std::string(extra) + "}");
  }

  std::shared_ptr<auth::MemoryBackend> keyring_ = std::make_shared<auth::MemoryBackend>();
  quorvane::testing::MockTokenServer token_;
  // Captures the command and keyring log targets, so that tests can check that codes and tokens
  // stay out of the log.
  quorvane::testing::LogCapture log_{"quorvane_lib::commands::codex", "quorvane_lib::auth::keyring"};
};

TEST_F(CodexCommands, StartBuildsTheAuthorizationUrl) {
  auto r = start_codex_oauth(state());
  ASSERT_TRUE(r) << r.error().text;
  // 38 characters are the 6 of "codex_" and 32 more.
  ASSERT_EQ(r->state.size(), 38u);
  EXPECT_TRUE(r->state.starts_with("codex_"));
  // The challenge is read back from the URL, not recomputed from the verifier. The comparison
  // below then pins the order and escaping of the other parameters.
  const auto challenge = auth::form_map(**auth::url_query(r->authorization_url)).at("code_challenge");
  EXPECT_EQ(r->authorization_url,
            "https://auth.vendor.example/oauth/authorize?response_type=code&client_id=app_test"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback&scope=openid%20profile%20email%20offline_access"
            "&state=" + r->state + "&code_challenge=" + challenge +
                "&code_challenge_method=S256&id_token_add_organizations=true&codex_cli_simplified_flow=true&originator=pi");
  // The verifier has to be waiting under the returned state, since the completing call has only
  // that key to find it by.
  EXPECT_TRUE((*state_->pending_oauth_verifiers.lock())->count(r->state));

  ::setenv("CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE", "https://auth.vendor.example/a?x=1", 1);
  // An authorize URL that already has a query is extended with &, not with a second question mark.
  EXPECT_TRUE(start_codex_oauth(state())->authorization_url.starts_with("https://auth.vendor.example/a?x=1&response_type="));
  // Nothing built in: empty settings mean not configured.
  ::setenv("CODEX_OAUTH_CLIENT_ID_OVERRIDE", "", 1);
  EXPECT_TRUE(start_codex_oauth(state()).error().text.starts_with("Codex sign-in is not configured"));
}

// Follows one sign-in from start to deletion. Its lifetime of 3600 seconds lies well beyond the
// 60-second expiry margin, so the status reads as connected and not expired.
TEST_F(CodexCommands, CompletionStoresTokensOnce) {
  reply_tokens(R"(,"refresh_token":"rt","expires_in":3600)");
  const auto st = start();
  auto status = complete_codex_oauth(st, "the-code", state());
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_TRUE(status->connected);
  EXPECT_FALSE(status->expired);
  EXPECT_TRUE(status->can_refresh);
  // The fields are checked by position, so a change in their order fails the test too.
  const auto form = auth::parse_form(token_.requests().at(0).body);
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[0].second, "authorization_code");
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"client_id", "app_test"}));
  EXPECT_EQ(form[2], (std::pair<std::string, std::string>{"code", "the-code"}));
  EXPECT_EQ(form[3], (std::pair<std::string, std::string>{"redirect_uri", "http://localhost:1455/auth/callback"}));
  EXPECT_EQ(form[4].first, "code_verifier");
  auto tokens = load_codex_oauth_tokens();
  ASSERT_TRUE(tokens && *tokens);
  EXPECT_EQ((*tokens)->account_id, "acct_1");
  EXPECT_EQ((*tokens)->refresh_token, "rt");
  EXPECT_TRUE(get_codex_oauth_status()->connected);

  // The first completion used up the state, so the second is refused before a request goes out and
  // the server's count stays at 1.
  auto again = complete_codex_oauth(st, "the-code", state());
  EXPECT_EQ(again.error().text, "Invalid or expired Codex OAuth state");
  EXPECT_EQ(token_.requests().size(), 1u);
  EXPECT_FALSE(log_.contains("the-code"));
  EXPECT_FALSE(log_.contains(access_token_for("acct_1")));

  ASSERT_TRUE(delete_codex_oauth_tokens());
  EXPECT_FALSE(get_codex_oauth_status()->connected);
  // Deleting when nothing is stored counts as success.
  EXPECT_TRUE(delete_codex_oauth_tokens());
}

TEST_F(CodexCommands, CompletionOutcomes) {
  struct Case {
    std::string reply;
    int status;
    std::string error;  // empty: success
    bool expired = false;
    bool can_refresh = true;
  };
  const std::string at = access_token_for("acct_1");
  // An empty refresh token is accepted but leaves can_refresh false, while a missing one is an
  // error. A lifetime of 60 seconds is expired at once, because the margin is also 60. The
  // lifetime must be a JSON integer, so the string "3600" and 3600.0 are refused, and the largest
  // 64-bit value is refused because adding the current time to it overflows.
  const Case cases[] = {
      {R"(,"refresh_token":"","expires_in":3600)", 200, "", false, false},
      {R"(,"refresh_token":"r","expires_in":60)", 200, "", true, true},
      {R"(,"expires_in":3600)", 200, "Codex OAuth token response missing refresh token"},
      {R"(,"refresh_token":"r")", 200, "Codex OAuth token response missing expiry"},
      {R"(,"refresh_token":"r","expires_in":"3600")", 200, "Failed to parse Codex OAuth token response: "},
      {R"(,"refresh_token":"r","expires_in":3600.0)", 200, "Failed to parse Codex OAuth token response: "},
      {R"(,"refresh_token":"r","expires_in":9223372036854775807)", 200, "Failed to parse Codex OAuth token response: "},
      {"", 401, "Codex OAuth token exchange failed with HTTP 401 Unauthorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The 401 body also carries an access token. Were it parsed first, the error would be about
    // the missing refresh token, so this case shows that the status decides.
    token_.reply(c.status, "{\"access_token\":\"" + at + "\"" + c.reply + "}");
    // Each round needs its own start(), because the state of a completed sign-in cannot be used
    // again.
    auto r = complete_codex_oauth(start(), "code", state());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->expired, c.expired);
      EXPECT_EQ(r->can_refresh, c.can_refresh);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
    }
  }
  // A product sign-in's state is never taken here.
  (*state_->pending_oauth_verifiers.lock())->emplace("plainstate", "v");
  // The entry exists and has a verifier, so it is the form of the state, without the codex_
  // prefix, that gets it refused.
  EXPECT_EQ(complete_codex_oauth("plainstate", "c", state()).error().text, "Invalid or expired Codex OAuth state");
  // The refusal must leave the entry in place for the flow that put it there.
  EXPECT_TRUE((*state_->pending_oauth_verifiers.lock())->count("plainstate"));
  // No endpoint answering.
  ::setenv("CODEX_OAUTH_TOKEN_URL_OVERRIDE", "http://127.0.0.1:1/oauth/token", 1);
  // There is no HTTP status to report, so the text goes on with a colon and not with "with HTTP".
  EXPECT_TRUE(complete_codex_oauth(start(), "c", state()).error().text.starts_with("Codex OAuth token exchange failed: "));
}

TEST(CodexTokens, AccountIdFromTheAccessToken) {
  struct Case {
    std::string token;
    std::string result;  // the id, or the start of the error
  };
  // The outer parts are just h and s: the dots around the payload are needed, but the header is
  // not decoded.
  const auto enc = [](std::string_view p) { return "h." + auth::base64url_encode(p) + ".s"; };
  // The padded case encodes 7 bytes as 10 characters plus ==, which is correct base64 padding and
  // still refused, since JWT parts are unpadded. The claim key has to match in full, so another
  // key ending in /auth finds nothing. In the array forms a one-element array takes the place of
  // an object with one field: the empty array fails with length 0, the inner pair fails with
  // length 2, and the null parses but holds no claim.
  const Case cases[] = {
      {access_token_for("acct_9"), "acct_9"},
      {"h." + auth::base64url_encode(std::string("{\"") + kClaim + "\":{\"chatgpt_account_id\":\"a\"}}"), "a"},
      {"nodots", "Codex access token is not a JWT"},
      {"h." + auth::base64url_encode("{\"a\":1}") + "==.s", "Failed to decode Codex access token payload: "},
      {enc("not json"), "Failed to parse Codex access token payload: "},
      {enc("{\"sub\":\"x\"}"), "Failed to extract Codex ChatGPT account id from access token"},
      {enc(std::string("{\"") + kClaim + "\":{\"chatgpt_account_id\":\"\"}}"),
       "Failed to extract Codex ChatGPT account id from access token"},
      {enc(R"({"https://a.example/other/auth":{"chatgpt_account_id":"x"}})"),
       "Failed to extract Codex ChatGPT account id from access token"},
      // The array forms of the payload and of its claim.
      {enc(R"([["acct_a"]])"), "acct_a"},
      {enc(R"([{"chatgpt_account_id":"acct_b"}])"), "acct_b"},
      {enc(R"([null])"), "Failed to extract Codex ChatGPT account id from access token"},
      {enc(R"([])"), "Failed to parse Codex access token payload: invalid length 0"},
      {enc(R"([["a","b"]])"), "Failed to parse Codex access token payload: invalid length 2"},
      {enc(R"("x")"), "Failed to parse Codex access token payload: invalid type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto r = codex_account_id_from_access_token(c.token);
    if (r) {
      // A token that should have failed but gives an id also lands here and fails, because the id
      // is compared with the error text.
      EXPECT_EQ(*r, c.result);
    } else {
      EXPECT_TRUE(r.error().text.starts_with(c.result)) << r.error().text;
    }
  }
}

TEST(CodexTokens, StatusFlagsAndExpiry) {
  // The expiry is 1000, so 939 is the last second at which the token is good: 939 + 60 is 999,
  // still short of it.
  const CodexOAuthTokens t{"a", "r", 1000, "id"};
  EXPECT_FALSE(codex_status_flags(std::nullopt, 0).connected);
  EXPECT_FALSE(codex_status_flags(t, 939).expired);
  EXPECT_TRUE(codex_status_flags(t, 940).expired);  // now + 60 == expiry
  // Subtracting the margin from the smallest expiry would overflow. Adding it to now does not, and
  // the token reads as expired.
  EXPECT_TRUE(codex_status_flags(CodexOAuthTokens{"a", "", INT64_MIN, "id"}, 0).expired);
  EXPECT_FALSE(codex_status_flags(CodexOAuthTokens{"a", "", 0, "id"}, 0).can_refresh);
  EXPECT_EQ(codex_expiry(100, 50), 150);
  // A sum that does not fit in 64 bits gives no value instead of wrapping to a time in the past.
  EXPECT_EQ(codex_expiry(100, INT64_MAX), std::nullopt);
}

// Puts raw text where the commands keep their tokens. A damaged entry has to surface as an error,
// not as a plain "not connected", and a null expiry is refused like a missing one.
TEST_F(CodexCommands, StoredTextThatIsNotTokens) {
  keyring_->put(auth::kService, "provider_codex_oauth", R"({"access_token":"a","refresh_token":"r","account_id":"i"})");
  auto r = get_codex_oauth_status();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Stored Codex OAuth tokens are invalid: missing field `expires_at_unix_seconds`");
  keyring_->put(auth::kService, "provider_codex_oauth",
                R"({"access_token":"a","refresh_token":"r","expires_at_unix_seconds":null,"account_id":"i"})");
  EXPECT_FALSE(get_codex_oauth_status());
}

// Tokens stored to expire `in` seconds after the fake clock's now.
class CodexRefresh : public CodexCommands {
 protected:
  // A fixed now lets expiries be compared exactly: a lifetime of 3600 gives 1003600.
  static constexpr std::int64_t kNow = 1'000'000;
  // The access token is built for "old" whatever account is passed. A test can thus tell a
  // refreshed token, which is built for acct_1, from the stored one, and an account id read from
  // the token from one read from the stored field.
  void store(std::int64_t in, std::string account = "acct_1", std::string refresh = "rt_old") {
    ASSERT_TRUE(store_codex_oauth_tokens(
        {access_token_for("old"), std::move(refresh), kNow + in, std::move(account)}));
  }
  // Call it only while tokens are stored, since it dereferences both the result and the optional
  // inside it.
  CodexOAuthTokens stored() { return **load_codex_oauth_tokens(); }
  UnixClock clock_ = [] { return kNow; };
};

TEST_F(CodexRefresh, RefreshesOnlyWithinTheMargin) {
  reply_tokens(R"(,"refresh_token":"rt_new","expires_in":3600)");
  // One second outside the margin: 1000000 + 60 is below the expiry of 1000061, so the stored
  // token is handed out and no request is made.
  store(61);
  auto creds = codex_credentials(clock_);
  ASSERT_TRUE(creds) << creds.error().text;
  EXPECT_EQ(creds->access_token, access_token_for("old"));
  EXPECT_TRUE(token_.requests().empty());

  // Now plus 60 equals the expiry, which already counts as due.
  store(60);
  creds = codex_credentials(clock_);
  ASSERT_TRUE(creds) << creds.error().text;
  EXPECT_EQ(creds->access_token, access_token_for("acct_1"));
  EXPECT_EQ(creds->account_id, "acct_1");
  ASSERT_EQ(token_.requests().size(), 1u);
  EXPECT_EQ(token_.requests()[0].body,
            "grant_type=refresh_token&refresh_token=rt_old&client_id=app_test");
  EXPECT_EQ(token_.requests()[0].content_type, "application/x-www-form-urlencoded");
  const auto after = stored();
  EXPECT_EQ(after.refresh_token, "rt_new");
  // The new expiry is counted from the injected clock, not from the system time.
  EXPECT_EQ(after.expires_at_unix_seconds, kNow + 3600);
  EXPECT_FALSE(log_.contains("rt_old"));
  EXPECT_FALSE(log_.contains("rt_new"));
}

TEST_F(CodexRefresh, RefreshOutcomes) {
  struct Case {
    int status;
    std::string reply;  // the members after access_token
    std::string access_account = "acct_1";
    std::string error;  // empty: success
    std::string kept_refresh = "rt_old";
  };
  // When the answer brings no new refresh token the old one is kept, so the first case ends with
  // rt_old and an expiry of 1000010. The third answer's access token has an empty account id,
  // which fails the refresh although the other members are present. 499 has no standard reason
  // phrase, hence the placeholder in its text.
  const Case cases[] = {
      {200, R"(,"expires_in":10)", "acct_1", "", "rt_old"},
      {200, R"(,"refresh_token":"rt_new")", "acct_1",
       "Codex OAuth refresh response missing expiry"},
      {200, R"(,"refresh_token":"rt_new","expires_in":10)", "",
       "Failed to extract Codex ChatGPT account id"},
      {200, R"(,"expires_in":"10")", "acct_1", "Failed to parse Codex OAuth refresh response: "},
      {400, "", "acct_1", "Codex OAuth token refresh failed with HTTP 400 Bad Request"},
      {499, "", "acct_1", "Codex OAuth token refresh failed with HTTP 499 <unknown status code>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply + " " + std::to_string(c.status));
    // An expiry equal to now makes a refresh due in every round, and storing again undoes what the
    // round before left.
    store(0);
    const auto before = stored();
    token_.reply(c.status, "{\"access_token\":\"" + access_token_for(c.access_account) + "\"" +
                               c.reply + "}");
    auto creds = codex_credentials(clock_);
    if (c.error.empty()) {
      ASSERT_TRUE(creds) << creds.error().text;
      EXPECT_EQ(stored().refresh_token, c.kept_refresh);
      EXPECT_EQ(stored().expires_at_unix_seconds, kNow + 10);
    } else {
      ASSERT_FALSE(creds);
      EXPECT_TRUE(creds.error().text.starts_with(c.error)) << creds.error().text;
      // Nothing stored on a failed refresh.
      EXPECT_EQ(write_codex_oauth_tokens(stored()), write_codex_oauth_tokens(before));
    }
  }
  ::setenv("CODEX_OAUTH_TOKEN_URL_OVERRIDE", "http://127.0.0.1:1/oauth/token", 1);
  // The loop ends with tokens that are still due, so this call does try the unreachable endpoint.
  EXPECT_TRUE(
      codex_credentials(clock_).error().text.starts_with("Codex OAuth token refresh failed: "));
}

TEST_F(CodexRefresh, AccountIdAndNoTokens) {
  EXPECT_EQ(codex_credentials(clock_).error().text,
            "Codex is not connected. Connect Codex with OAuth before using this provider.");
  // An empty stored account id falls back to the claim in the access token, here "old". The expiry
  // is 3600 seconds away, so no refresh takes part.
  store(3600, "");
  EXPECT_EQ(codex_credentials(clock_)->account_id, "old");
  ASSERT_TRUE(store_codex_oauth_tokens({"not-a-jwt", "r", kNow + 3600, ""}));
  // The token cannot be parsed, but the caller gets this message and not the "not a JWT" text of
  // the parser.
  EXPECT_EQ(codex_credentials(clock_).error().text,
            "Codex OAuth token is missing ChatGPT account id");
}

TEST_F(CodexRefresh, ConcurrentCallersShareOneRefresh) {
  reply_tokens(R"(,"refresh_token":"rt_new","expires_in":3600)");
  // The delay gives the other callers time to arrive while the first refresh is in flight. One
  // that comes later finds a token good for 3600 seconds, so a single request is expected either
  // way.
  token_.delay(std::chrono::milliseconds(100));
  store(0);
  // Each slot starts as an error, so a result that was not written is noticed. The vector has its
  // full size before the threads start and each thread writes just its own element, so no lock is
  // needed.
  std::vector<Result<CodexCredentials>> results(4, fail("not run"));
  std::vector<std::thread> callers;
  for (auto& r : results) callers.emplace_back([&] { r = codex_credentials(clock_); });
  for (auto& t : callers) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->access_token, access_token_for("acct_1"));
  }
  EXPECT_EQ(token_.requests().size(), 1u);
}

// The token endpoint holds the refresh answer while the stored tokens change
// under it: a disconnect stays a disconnect, a new sign-in's tokens stay.
TEST_F(CodexRefresh, StoredTokensThatChangeDuringARefreshHold) {
  const std::string not_connected = "Codex is not connected. Connect Codex with OAuth before using this provider.";
  const CodexOAuthTokens other{access_token_for("acct_2"), "rt_other", kNow + 3600, "acct_2"};
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string outcome;  // the access token, or the error
    std::optional<CodexOAuthTokens> after;
  };
  // After a new sign-in the caller must get acct_2's token, the one now stored, and not the acct_1
  // token in the held answer.
  const Case cases[] = {
      {"disconnect", [] { ASSERT_TRUE(delete_codex_oauth_tokens()); }, not_connected, std::nullopt},
      {"new sign-in", [&] { ASSERT_TRUE(store_codex_oauth_tokens(other)); }, other.access_token, other},
  };
  reply_tokens(R"(,"refresh_token":"rt_new","expires_in":3600)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(0);
    // The order matters from here: hold the answer, start the refresh, wait for its request,
    // change the stored tokens, then let the answer go. Changing them earlier could let the
    // refresh start from the new state and miss the race.
    token_.hold();
    // Requests add up over the rounds, so the wait below is for one more than the count so far.
    const auto sent = token_.requests().size();
    Result<CodexCredentials> got = fail("not run");
    std::thread caller([&] { got = codex_credentials(clock_); });
    ASSERT_TRUE(token_.wait_requests(sent + 1));
    c.meanwhile();
    token_.release();
    caller.join();
    EXPECT_EQ(got ? got->access_token : got.error().text, c.outcome);
    auto now_stored = load_codex_oauth_tokens();
    ASSERT_TRUE(now_stored);
    EXPECT_EQ(now_stored->has_value(), c.after.has_value());
    if (c.after && *now_stored) {
      EXPECT_EQ(write_codex_oauth_tokens(**now_stored), write_codex_oauth_tokens(*c.after));
    }
  }
  // Deleted before the refresh began: the caller's copy is not sent.
  ASSERT_TRUE(delete_codex_oauth_tokens());
  const auto sent = token_.requests().size();
  // This copy is due at now, so only the missing stored tokens can keep the request from being
  // sent.
  const CodexOAuthTokens copy{access_token_for("old"), "rt_old", kNow, "acct_1"};
  auto refreshed = refresh_codex_oauth_tokens(copy, clock_);
  EXPECT_EQ(refreshed ? *refreshed : refreshed.error().text, not_connected);
  EXPECT_EQ(token_.requests().size(), sent);
  EXPECT_FALSE(*load_codex_oauth_tokens());
}

}  // namespace
}  // namespace quorvane::commands
