/*
 * Runs the sign-in commands against an in-memory keyring, a mock token server and the fixture's
 * database. start_oauth files a verifier and a configuration under a fresh state;
 * handle_oauth_callback uses that state up, exchanges the code, stores the secrets in the keyring
 * and the account in auth_tokens, then announces the user. get_auth_state combines the newest row
 * with the stored access token, refresh_access_token renews from the stored refresh token and
 * configuration, and sign_out removes the account and the pending flows. Tests therefore have to
 * start a flow before each callback that should get as far as the token endpoint.
 */
#include "commands/auth.hpp"

#include <gtest/gtest.h>

#include <future>

#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "commands/codex.hpp"
#include "commands/settings_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/mock_token_server.hpp"

namespace quorvane::commands {
namespace {

using auth::kService;

// Shell that records emitted events in order and ignores everything else; channel messages report
// success.
class Events : public bridge::Shell {
 public:
  Result<void> channel_message(std::uint32_t, std::uint64_t, std::string) override { return {}; }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lk(m);
    seen.emplace_back(std::string(event), std::move(payload));
  }
  void exit(int) override {}
  void restart() override {}
  // Guards seen while an event is appended.
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> seen;
};

// Builds a three-part token whose payload holds only exp. With 1900000000 the payload is
// {"exp":1900000000}, and that number is what the tests expect as token_expiry.
std::string jwt_with_exp(std::int64_t exp) {
  return "eyJhbGciOiJub25lIn0." + auth::base64url_encode("{\"exp\":" + std::to_string(exp) + "}") + ".sig";
}

class AuthCommands : public testing::SettingsFixture {
 protected:
  // Installs this test's keyring as the backend and sets the local server's port to 45999, without
  // which start_oauth refuses to run.
  void SetUp() override {
    SettingsFixture::SetUp();
    auth::set_backend(keyring_);
    **state_->server_port.lock() = 45999;
  }
  void TearDown() override {
    auth::set_backend(nullptr);
    SettingsFixture::TearDown();
  }
  // The redirect address names port 45777 while the server port is 45999, so a test can see that
  // start_oauth puts the running port in. The token URL leads to the mock server.
  app::ProviderConfig config() const {
    return app::ProviderConfig{"workos", "https://id.example/user_management/authorize", token_.url(), "client_01ABC",
                               "http://127.0.0.1:45777/auth/callback"};
  }
  // Each call makes a new App, but they share shell_, so events from several commands collect in
  // one list.
  bridge::App app() { return bridge::App(shell_, std::make_shared<bridge::ManagedState>()); }
  // Starts a sign-in and returns its state.
  std::string start() {
    auto url = start_oauth(config(), state());
    EXPECT_TRUE(url) << url.error().text;
    // The state is read from the URL the command returned, not from the pending maps.
    auto query = auth::url_query(*url);
    return auth::form_map(**query).at("state");
  }
  // The query is appended as given, so callers write any percent-encoding themselves.
  std::string callback(std::string_view query) { return "http://127.0.0.1:45999/auth/callback?" + std::string(query); }
  // Adds the oauth_ prefix, so "access" reads oauth_access. An entry that is not there gives an
  // empty optional.
  std::optional<std::string> secret(std::string_view kind) { return keyring_->get(kService, "oauth_" + std::string(kind)); }
  std::int64_t rows() {
    // g holds the database lock until the function returns, after the count has been read.
    auto g = state_->db->lock();
    auto n = (*g)->connection().query_row<std::int64_t>("SELECT count(*) FROM auth_tokens", {},
                                                         [](const db::sqlite::Row& r) { return r.integer(0); });
    return **n;
  }

  // Shared with the installed backend, so tests can plant entries and look at what the commands
  // stored.
  std::shared_ptr<auth::MemoryBackend> keyring_ = std::make_shared<auth::MemoryBackend>();
  std::shared_ptr<Events> shell_ = std::make_shared<Events>();
  quorvane::testing::MockTokenServer token_;
  // Covers the keyring and device targets as well, because some expected lines, such as the one
  // for a missing entry, concern those steps.
  quorvane::testing::LogCapture log_{"quorvane_lib::commands::auth", "quorvane_lib::auth::keyring",
                                     "quorvane_lib::auth::device"};
};

TEST_F(AuthCommands, StartBuildsTheAuthorizeUrlAndRemembersTheFlow) {
  auto cfg = config();
  cfg.authorize_url = "https://id.example/authorize?tenant=a";
  cfg.client_id = "c&= \xC3\xA9";
  auto url = start_oauth(cfg, state());
  ASSERT_TRUE(url) << url.error().text;
  // The authorize URL already has a query, so the parameters continue with "&". A space becomes
  // %20 and the two bytes of é become %C3%A9. The prefix ends at state= because the value after it
  // differs for each flow.
  const std::string prefix =
      "https://id.example/authorize?tenant=a&client_id=c%26%3D%20%C3%A9&redirect_uri=http%3A%2F%2F127.0.0.1%3A45999%2Fauth%2Fcallback"
      "&response_type=code&provider=authkit&state=";
  ASSERT_EQ(url->substr(0, prefix.size()), prefix);
  const auto params = auth::form_map(**auth::url_query(*url));
  const auto st = params.at("state");
  EXPECT_EQ(params.at("code_challenge_method"), "S256");
  {
    // Only the challenge travels in the URL. The verifier stays in the map under the same state,
    // and hashing it must give that challenge, or the later exchange could not match. The braces
    // release the lock before the next command runs.
    auto verifiers = state_->pending_oauth_verifiers.lock();
    EXPECT_EQ(auth::pkce_challenge_s256((*verifiers)->at(st)), params.at("code_challenge"));
  }
  {
    auto configs = state_->pending_oauth_configs.lock();
    // The stored configuration carries the rewritten port, 45999 instead of 45777.
    EXPECT_EQ((*configs)->at(st).redirect_uri, "http://127.0.0.1:45999/auth/callback");
  }
  EXPECT_TRUE(log_.contains("Active sessions: 1"));
  // An authorize URL ending in "?" is followed directly by "&".
  cfg.authorize_url = "https://id.example/a?";
  EXPECT_TRUE(start_oauth(cfg, state())->starts_with("https://id.example/a?&client_id="));
}

TEST_F(AuthCommands, StartRefusals) {
  struct Case {
    std::function<void(app::ProviderConfig&)> change;
    std::string error;
  };
  // Each case changes one field of an otherwise accepted configuration. The errors are compared as
  // prefixes because their endings vary.
  const Case cases[] = {
      {[](auto& c) { c.client_id = ""; }, "Sign-in is not configured: "},
      {[](auto& c) { c.authorize_url = ""; }, "Sign-in is not configured: "},
      {[](auto& c) { c.token_url = "http://id.example/token"; }, "Invalid provider configuration: Refused endpoint"},
      {[](auto& c) { c.authorize_url = "javascript:alert(1)"; }, "Invalid provider configuration: "},
  };
  for (const auto& c : cases) {
    auto cfg = config();
    c.change(cfg);
    auto r = start_oauth(cfg, state());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
  }
  **state_->server_port.lock() = std::nullopt;
  auto r = start_oauth(config(), state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Local auth server has not started yet — please retry.");
  // None of the refusals above may leave a verifier behind, so the checks have to come before the
  // flow is filed.
  EXPECT_TRUE((*state_->pending_oauth_verifiers.lock())->empty());
}

TEST_F(AuthCommands, SignInExchangesStoresAndBroadcasts) {
  const auto access = jwt_with_exp(1900000000);
  // The unknown nested field extra must be skipped without failing the answer.
  token_.reply(200, R"({"access_token":")" + access +
                        R"(","refresh_token":"rt-1","user":{"id":"user_1","email":"a@example.com"},"extra":[1,{"x":2}]})");
  const auto st = start();
  // The query holds code twice. The later value wins, so the-code is sent and a+b%21 is dropped.
  auto signed_in = handle_oauth_callback(callback("code=a+b%21&code=the-code&state=" + st), app(), state());
  ASSERT_TRUE(signed_in) << signed_in.error().text;
  EXPECT_EQ(signed_in->user_id, "user_1");
  EXPECT_EQ(signed_in->email, "a@example.com");
  EXPECT_TRUE(signed_in->is_authenticated);
  EXPECT_EQ(signed_in->provider, "workos");
  EXPECT_EQ(signed_in->token_expiry, 1900000000);

  const auto requests = token_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  const auto form = auth::parse_form(requests[0].body);
  // Exactly four fields are sent, in this order, and the redirect address is not among them. The
  // verifier's value is not known in advance, so only its name is checked.
  ASSERT_EQ(form.size(), 4u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"grant_type", "authorization_code"}));
  EXPECT_EQ(form[1], (std::pair<std::string, std::string>{"code", "the-code"}));
  EXPECT_EQ(form[2], (std::pair<std::string, std::string>{"client_id", "client_01ABC"}));
  EXPECT_EQ(form[3].first, "code_verifier");

  EXPECT_EQ(secret("access"), access);
  EXPECT_EQ(secret("refresh"), "rt-1");
  // What is stored is the configuration of this flow with port 45999, which a later refresh reads
  // back.
  EXPECT_EQ(read_provider_config(*secret("provider_config"))->redirect_uri, "http://127.0.0.1:45999/auth/callback");
  EXPECT_EQ(rows(), 1);
  ASSERT_EQ(shell_->seen.size(), 1u);
  // The payload is JSON text, so the user id arrives with its quotes.
  EXPECT_EQ(shell_->seen[0], (std::pair<std::string, std::string>{"oauth:success", "\"user_1\""}));
  EXPECT_TRUE(log_.contains("Generated new device_id: "));

  // A second delivery of the same redirect.
  auto again = handle_oauth_callback(callback("code=the-code&state=" + st), app(), state());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "Invalid or expired state parameter");
  // Still one request: the first callback used up the state, and the repeat is refused before the
  // token endpoint is reached.
  EXPECT_EQ(token_.requests().size(), 1u);

  auto now = get_auth_state(state());
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->is_authenticated);
  EXPECT_EQ(now->user_id, "user_1");
  // The provider is filled in by the sign-in result but not by a state read later.
  EXPECT_EQ(now->provider, std::nullopt);

  // No secret of the flow in any line.
  const auto text = log_.text();
  // The access token, refresh token, code, verifier and state must all be absent from the captured
  // log.
  for (const std::string& s : {access, std::string("rt-1"), std::string("the-code"), form[3].second, st})
    EXPECT_EQ(text.find(s), std::string::npos) << s;
}

TEST_F(AuthCommands, CallbackRefusals) {
  auto st = start();
  {
    // A verifier without its configuration.
    auto configs = state_->pending_oauth_configs.lock();
    (*configs)->erase(st);
  }
  struct Case {
    std::string url;
    std::string error;
  };
  // The order of the last two cases matters. The first finds the verifier, removes it and then
  // misses the configuration; the same URL again no longer finds the state at all.
  const Case cases[] = {
      {"not a url", "Invalid callback URL: "},
      {"http://127.0.0.1:45999/auth/callback", "Authorization code missing from callback"},
      {callback("code=c"), "State parameter missing from callback"},
      {callback("code=c&state=unknown"), "Invalid or expired state parameter"},
      {callback("code=c&state=" + st), "Provider configuration missing for callback"},
      {callback("code=c&state=" + st), "Invalid or expired state parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = handle_oauth_callback(c.url, app(), state());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with(c.error)) << r.error().text;
  }
  // All of these refusals happen before any contact with the token endpoint.
  EXPECT_TRUE(token_.requests().empty());
}

TEST_F(AuthCommands, TokenEndpointFailuresStoreNothing) {
  keyring_->put(kService, "oauth_refresh", "older");
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The status line and the answer's body both appear in the error for a failed status. A 200
  // answer is still refused when it is not JSON, repeats a field, or lacks the user or the user's
  // id.
  const Case cases[] = {
      {400, R"({"error":"invalid_grant"})", "Token exchange failed: HTTP 400 Bad Request \u2014 {\"error\":\"invalid_grant\"}"},
      {200, "not json", "Invalid token response: "},
      {200, R"({"access_token":"a","access_token":"b","user":{"id":"u"}})", "Invalid token response: duplicate field `access_token`"},
      {200, R"({"access_token":"a","user":{"email":"e"}})", "Invalid token response: missing field `id`"},
      {200, R"({"access_token":"a"})", "Invalid token response: missing user payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    token_.reply(c.status, c.body);
    // Every round starts its own flow, since a callback uses up its state even when the exchange
    // fails.
    auto r = handle_oauth_callback(callback("code=c&state=" + start()), app(), state());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text.substr(0, c.error.size()), c.error);
  }
  EXPECT_FALSE(secret("access"));
  // The earlier refresh token survives, so the answer must be fully checked before anything is
  // written to the keyring.
  EXPECT_EQ(secret("refresh"), "older");
  EXPECT_EQ(rows(), 0);
}

TEST_F(AuthCommands, AnAnswerWithoutRefreshTokenKeepsTheOlderOne) {
  keyring_->put(kService, "oauth_refresh", "older");
  // The token opaque has no payload to read exp from, so the sign-in succeeds with no expiry. A
  // null email is accepted too.
  token_.reply(200, R"({"access_token":"opaque","user":{"id":"u","email":null}})");
  auto r = handle_oauth_callback(callback("code=c&state=" + start()), app(), state());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->email, std::nullopt);
  EXPECT_EQ(r->token_expiry, std::nullopt);
  // A missing refresh_token in the answer leaves the stored one alone instead of deleting it.
  EXPECT_EQ(secret("refresh"), "older");
  EXPECT_TRUE(log_.contains("Token exchange successful (email present: false)"));
  EXPECT_TRUE(log_.contains("Auth metadata stored (expiry: None)"));
}

TEST_F(AuthCommands, StateFollowsTheNewestAccount) {
  for (const char* user : {"first", "second"}) {
    token_.reply(200, std::string(R"({"access_token":"a","refresh_token":"r","user":{"id":")") + user + R"("}})");
    ASSERT_TRUE(handle_oauth_callback(callback("code=c&state=" + start()), app(), state()));
  }
  // Same second: the later insertion wins.
  EXPECT_EQ(get_auth_state(state())->user_id, "second");
  // Moves the first account 100 ahead, so created_at decides and insertion order only breaks ties.
  exec("UPDATE auth_tokens SET created_at = created_at + 100 WHERE user_id = 'first'");
  EXPECT_EQ(get_auth_state(state())->user_id, "first");
}

TEST_F(AuthCommands, AuthStateCases) {
  auto empty = get_auth_state(state());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->is_authenticated);
  EXPECT_EQ(empty->user_id, std::nullopt);
  EXPECT_TRUE(log_.contains("No auth token metadata found in database"));

  // A row alone gives a user id but not a signed-in state; that also needs the access entry in the
  // keyring.
  exec("INSERT INTO auth_tokens (user_id, email, token_expiry, device_id, created_at) VALUES ('u', NULL, NULL, 'd', 1)");
  auto no_token = get_auth_state(state());
  EXPECT_EQ(no_token->user_id, "u");
  EXPECT_FALSE(no_token->is_authenticated);
  keyring_->put(kService, "oauth_access", "");
  EXPECT_TRUE(get_auth_state(state())->is_authenticated);
  // From here on keyring calls fail. An unreadable keyring is not an error of the command: it
  // succeeds and reports the user as not authenticated.
  keyring_->set_fail([](auto, auto, auto) -> std::optional<auth::KeyringError> {
    return auth::KeyringError::no_storage_access("locked");
  });
  auto unreadable = get_auth_state(state());
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->is_authenticated);
  EXPECT_FALSE(log_.contains("user_id=Some(\"u\")"));
}

TEST_F(AuthCommands, SignOutClearsTheAccountAndPendingFlowsOnly) {
  ASSERT_TRUE(sign_out(state()));
  // Signing out with nothing stored succeeds. Each of the three keyring entries it tries to delete
  // logs that it was missing.
  EXPECT_EQ(log_.count("from keyring: No matching entry found in secure storage"), 3u);

  keyring_->put(kService, "oauth_access", "a");
  // This entry lies outside the oauth_ names, and the sign-out must leave it in place.
  keyring_->put(kService, "provider_codex_oauth", "{codex}");
  exec("INSERT INTO auth_tokens (user_id, email, token_expiry, device_id, created_at) VALUES ('u', NULL, NULL, 'd', 1)");
  const auto st = start();
  (*state_->pending_oauth_verifiers.lock())->emplace("codex_pending", "v");
  ASSERT_TRUE(sign_out(state()));
  EXPECT_FALSE(secret("access"));
  EXPECT_EQ(rows(), 0);
  // The verifier map is emptied as a whole, the codex_pending entry included. That is why both the
  // late callback and the Codex completion below are refused.
  EXPECT_TRUE((*state_->pending_oauth_verifiers.lock())->empty());
  EXPECT_TRUE((*state_->pending_oauth_configs.lock())->empty());
  EXPECT_EQ(keyring_->get(kService, "provider_codex_oauth"), "{codex}");
  auto late = handle_oauth_callback(callback("code=c&state=" + st), app(), state());
  EXPECT_EQ(late.error().text, "Invalid or expired state parameter");
  auto codex = complete_codex_oauth("codex_pending", "c", state());
  EXPECT_EQ(codex.error().text, "Invalid or expired Codex OAuth state");
}

TEST_F(AuthCommands, SignOutWithAFailingDeleteKeepsPendingFlows) {
  start();
  // The trigger runs for each deleted row, so the row inserted next is needed to make the delete
  // fail. Its text, kept, comes back as the command's error.
  exec("CREATE TRIGGER no_delete BEFORE DELETE ON auth_tokens BEGIN SELECT RAISE(ABORT, 'kept'); END");
  exec("INSERT INTO auth_tokens (user_id, email, token_expiry, device_id, created_at) VALUES ('u', NULL, NULL, 'd', 1)");
  keyring_->put(kService, "oauth_access", "a");
  auto r = sign_out(state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "kept");
  // The order shows here: the access token is deleted before the database step fails, while the
  // pending flow is cleared only after that step and so remains.
  EXPECT_FALSE(secret("access"));
  EXPECT_EQ((*state_->pending_oauth_verifiers.lock())->size(), 1u);
}

// Adds a planted session to the fixture, so refresh can be tested without a sign-in first.
class RefreshCommand : public AuthCommands {
 protected:
  // Plants the three things a refresh needs: refresh token, provider configuration and account
  // row. No access token is stored, and the old expiry is 5, so a renewed value stands out.
  // Without an email the column is NULL.
  void signed_in(std::optional<std::string> email = "old@example.com") {
    keyring_->put(kService, "oauth_refresh", "rt-old");
    keyring_->put(kService, "oauth_provider_config", write_provider_config(config()));
    exec("INSERT INTO auth_tokens (user_id, email, token_expiry, device_id, created_at) VALUES ('user_1', " +
         (email ? "'" + *email + "'" : std::string("NULL")) + ", 5, 'd', 1)");
  }
};

TEST_F(RefreshCommand, RenewsTokensAndKeepsTheAccount) {
  signed_in();
  const auto access = jwt_with_exp(1900000100);
  // The answer names another user id, which is ignored: the account stays user_1 and only the
  // email is taken over. It has no refresh token, so rt-old remains.
  token_.reply(200, R"({"access_token":")" + access + R"(","user":{"id":"someone_else","email":"new@example.com"}})");
  auto r = refresh_access_token(state());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->user_id, "user_1");
  EXPECT_EQ(r->email, "new@example.com");
  EXPECT_EQ(r->token_expiry, 1900000100);
  EXPECT_EQ(r->provider, "workos");
  const auto form = auth::parse_form(token_.requests().at(0).body);
  EXPECT_EQ(form, (std::vector<std::pair<std::string, std::string>>{
                      {"grant_type", "refresh_token"}, {"refresh_token", "rt-old"}, {"client_id", "client_01ABC"}}));
  EXPECT_EQ(secret("access"), access);
  EXPECT_EQ(secret("refresh"), "rt-old");
  // Reads the row again to show that the new expiry was saved and not just returned.
  EXPECT_EQ(get_auth_state(state())->token_expiry, 1900000100);
  EXPECT_FALSE(log_.contains("rt-old"));

  // Only an access token, a user without email: the stored email stays.
  token_.reply(200, R"({"access_token":"opaque","refresh_token":"rt-new","user":{"id":"x","email":null}})");
  r = refresh_access_token(state());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->email, "new@example.com");
  // The new token has no readable exp, so the expiry from the previous refresh is not carried
  // over.
  EXPECT_EQ(r->token_expiry, std::nullopt);
  EXPECT_EQ(secret("refresh"), "rt-new");
}

// Supplies the missing pieces one after another, so each call gets one check further: refresh
// token, configuration, its parsing, the request, and finally the account row.
TEST_F(RefreshCommand, Failures) {
  auto r = refresh_access_token(state());
  EXPECT_EQ(r.error().text, "No refresh token available. Please sign in again.");
  keyring_->put(kService, "oauth_refresh", "rt");
  EXPECT_EQ(refresh_access_token(state()).error().text, "Provider configuration missing. Please sign in again.");
  // The second text is valid JSON but has no client_id, which counts as corrupted just the same.
  for (const char* stored : {"not json", R"({"name":"w","authorize_url":"a","token_url":"t","redirect_uri":"r"})"}) {
    keyring_->put(kService, "oauth_provider_config", stored);
    EXPECT_TRUE(refresh_access_token(state()).error().text.starts_with("Corrupted provider configuration: "));
  }
  EXPECT_TRUE(token_.requests().empty());

  keyring_->put(kService, "oauth_provider_config", write_provider_config(config()));
  token_.reply(401, "nope");
  EXPECT_EQ(refresh_access_token(state()).error().text, "Token refresh failed: HTTP 401 Unauthorized \u2014 nope");
  // A refused refresh stores no access token.
  EXPECT_FALSE(secret("access"));
  // Without the account row the new tokens are already stored.
  token_.reply(200, R"({"access_token":"fresh"})");
  EXPECT_EQ(refresh_access_token(state()).error().text, "Refresh attempted without prior session row");
  // The tokens are written before the account row is looked up, so they remain although the
  // command reports an error.
  EXPECT_EQ(secret("access"), "fresh");
}

TEST_F(RefreshCommand, OverlappingRefreshesShareOneRequest) {
  signed_in();
  token_.reply(200, R"({"access_token":"fresh","refresh_token":"rotated"})");
  // The delay keeps the first request open for 300 ms. The second call starts after about 100 ms,
  // while the first is still waiting, so the two overlap.
  token_.delay(std::chrono::milliseconds(300));
  auto a = std::async(std::launch::async, [&] { return refresh_access_token(state()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto b = refresh_access_token(state());
  auto first = a.get();
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(b) << b.error().text;
  // Both calls succeed on a single request. A second one would send the refresh token that the
  // first answer has already replaced with rotated.
  EXPECT_EQ(token_.requests().size(), 1u);
  EXPECT_EQ(secret("refresh"), "rotated");
}

}  // namespace
}  // namespace quorvane::commands
