/*
 * Runs the product sign-in from authorize URL to stored session, and later renews, reports and
 * clears that session. A sign-in begins by filing a PKCE verifier and a configuration under one
 * random state; the callback takes both out by that state, trades the code for tokens, then writes
 * the secrets to the keyring and the account row to the database. Renewal needs what that left
 * behind: the refresh token, the provider configuration and a row. Locks on the shared state are
 * held for short blocks and not across the token requests.
 */
#include "commands/auth.hpp"

#include <chrono>
#include <future>
#include <mutex>

#include "auth/device.hpp"
#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "log/log.hpp"

namespace quorvane::commands {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::commands::auth"); }

// Wall-clock seconds since the Unix epoch. Rows take their created_at from here, and that column
// decides which account counts as current.
std::int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The current account: the newest row, since a second user's sign-in adds a
// row beside the first one's.
constexpr std::string_view kNewestAccount =
    "SELECT user_id, email, token_expiry FROM auth_tokens ORDER BY created_at DESC, rowid DESC LIMIT 1";

// The fields follow the column order of kNewestAccount, which newest_account reads by index 0, 1
// and 2. Email and expiry may be NULL in the table.
struct AccountRow {
  std::string user_id;
  std::optional<std::string> email;
  std::optional<std::int64_t> token_expiry;
};

// Separates a failed query (an error) from an empty table (a value holding nullopt); callers have
// to test both levels.
db::sqlite::SqlResult<std::optional<AccountRow>> newest_account(db::sqlite::Connection& conn) {
  return conn.query_row<AccountRow>(kNewestAccount, {}, [](const db::sqlite::Row& row) -> db::sqlite::SqlResult<AccountRow> {
    auto id = row.get<std::string>(0);
    if (!id) return tl::unexpected(id.error());
    auto email = row.get<std::optional<std::string>>(1);
    if (!email) return tl::unexpected(email.error());
    auto expiry = row.get<std::optional<std::int64_t>>(2);
    if (!expiry) return tl::unexpected(expiry.error());
    return AccountRow{std::move(*id), std::move(*email), *expiry};
  });
}

// Refreshes in flight: callers that arrive while one runs wait for its answer.
struct RefreshFlight {
  // Guards running and active, which have to change together.
  std::mutex m;
  std::shared_future<Result<AuthState>> running;
  // Needed beside running, because that future stays valid after its refresh has ended and so
  // cannot tell whether one is still in progress.
  bool active = false;
};
// Allocated once and not destroyed, so a thread still refreshing while the process exits does not
// meet a destroyed mutex.
RefreshFlight& refresh_flight() {
  static auto* f = new RefreshFlight();
  return *f;
}

// Does one complete renewal; refresh_access_token makes sure that two do not overlap. Everything
// that can be checked locally is read first, so a missing token or configuration fails without a
// request. Tokens go to the keyring before the row is updated.
Result<AuthState> refresh_once(app::AppState& state) {
  logger().info("Attempting token refresh");
  auto refresh = auth::read_oauth_token("refresh");
  if (!refresh) {
    logger().error("Failed to read refresh token from keyring: {}", refresh.error().text());
    return fail("Keyring error reading refresh token: " + refresh.error().text());
  }
  // The outer result was the keyring's own failure; an empty inner value means that no token is
  // stored, which only a new sign-in can cure.
  if (!*refresh) {
    logger().error("No refresh token found in keyring");
    return fail("No refresh token available. Please sign in again.");
  }
  auto stored = auth::read_oauth_token("provider_config");
  if (!stored) {
    logger().error("Failed to read provider config from keyring: {}", stored.error().text());
    return fail("Keyring error reading provider config: " + stored.error().text());
  }
  if (!*stored) {
    logger().error("No provider config found in keyring");
    return fail("Provider configuration missing. Please sign in again.");
  }
  // The endpoint and client id come from the configuration saved at sign-in, so the caller of a
  // refresh does not supply them.
  auto config = read_provider_config(**stored);
  if (!config) {
    logger().error("Failed to parse stored provider config: {}", config.error().text);
    return fail("Corrupted provider configuration: " + config.error().text);
  }
  auto reply = auth::post_form(config->token_url, {{"grant_type", "refresh_token"},
                                                   {"refresh_token", **refresh},
                                                   {"client_id", config->client_id}});
  if (!reply) {
    const auto text = "Token refresh request failed: " + reply.error().text;
    logger().error("{}", text);
    return fail(text);
  }
  // Only 2xx counts as success: a 302 fails here just as a 400 does.
  if (reply->status < 200 || reply->status > 299) {
    const auto text =
        "Token refresh failed: HTTP " + auth::status_text(reply->status) + " \u2014 " + auth::body_text(*reply);
    logger().error("{}", text);
    return fail(text);
  }
  auto tokens = read_token_response(reply->body);
  if (!tokens) {
    logger().error("Failed to parse refresh token response: {}", tokens.error().text);
    return fail("Invalid token refresh response: " + tokens.error().text);
  }
  if (auto w = auth::write_oauth_token("access", tokens->access_token); !w) {
    logger().error("Failed to store refreshed access token: {}", w.error().text());
    return fail("Keyring error storing access token: " + w.error().text());
  }
  // The server may leave out a new refresh token; the stored one then stays in place for the next
  // renewal.
  if (tokens->refresh_token) {
    if (auto w = auth::write_oauth_token("refresh", *tokens->refresh_token); !w) {
      logger().error("Failed to store refreshed refresh token: {}", w.error().text());
      return fail("Keyring error storing refresh token: " + w.error().text());
    }
  }
  AuthState result;
  {
    // Taken only after the network exchange, so a slow server does not block other database users.
    // It is held to the end of the block, which keeps the prior row's read and the save under one
    // lock.
    auto db = state.db->lock();
    if (!db) return tl::unexpected(db.error());
    auto& conn = (*db)->connection();
    auto device = auth::get_or_create_device_id(conn);
    if (!device) return fail(device.error().text);
    const auto created_at = now_unix();
    const auto expiry = auth::jwt_expiry_claim(tokens->access_token);
    auto prior = newest_account(conn);
    if (!prior) return fail(prior.error().text);
    // The reply need not name a user, so the user id is always taken from the prior row. Without
    // that row there is no account to attach the tokens to.
    if (!*prior) {
      logger().error("Refresh attempted without prior session row");
      return fail("Refresh attempted without prior session row");
    }
    // An email in the reply wins; otherwise the known one is kept rather than being overwritten
    // with nothing.
    std::optional<std::string> email = (*prior)->email;
    if (tokens->user && tokens->user->email) email = tokens->user->email;
    db::AuthTokenRow row{(*prior)->user_id, email, expiry, *device, created_at};
    if (auto saved = (*db)->save_auth_token(row); !saved) return fail(saved.error().display());
    result = AuthState{row.user_id, email, true, config->name, expiry};
  }
  logger().info("Token refresh successful for user_id={}", *result.user_id);
  return result;
}

}  // namespace

// Values are percent-encoded so that characters such as & or = inside them cannot split the query.
// Only the challenge is sent here; the verifier it was derived from goes out later with the code
// exchange.
std::string build_authorize_url(const app::ProviderConfig& config, std::string_view state,
                                std::string_view code_challenge) {
  std::string params = "client_id=" + auth::percent_encode(config.client_id) +
                       "&redirect_uri=" + auth::percent_encode(config.redirect_uri) +
                       "&response_type=code&provider=authkit&state=" + auth::percent_encode(state) +
                       "&code_challenge=" + auth::percent_encode(code_challenge) + "&code_challenge_method=S256";
  // An authorize URL that already ends in "?a=b" is continued with "&client_id=...", a plain one
  // with "?client_id=...".
  const bool has_query = config.authorize_url.find('?') != std::string::npos;
  return config.authorize_url + (has_query ? "&" : "?") + params;
}

// All checks come before the first insert, so a refused configuration leaves no pending entry
// behind.
Result<std::string> start_oauth(app::ProviderConfig config, bridge::Managed<app::AppState> state) {
  logger().info("Starting OAuth flow for provider: {}", config.name);
  std::optional<std::uint16_t> port;
  {
    auto p = state->server_port.lock();
    if (!p) return tl::unexpected(p.error());
    port = **p;
  }
  if (!port) return fail("Local auth server has not started yet — please retry.");
  // Built without an identity service: its settings are empty.
  if (config.client_id.empty() || config.authorize_url.empty() || config.token_url.empty())
    return fail("Sign-in is not configured: the identity service's client id and endpoints are not set");
  for (const auto* url : {&config.authorize_url, &config.token_url})
    if (auto ok = auth::check_endpoint(*url); !ok) return fail("Invalid provider configuration: " + ok.error().text);
  // Replaces whatever redirect URI the caller passed; port 5000, for example, gives a path of
  // /auth/callback on loopback port 5000. It has to be set before the configuration is stored and
  // the URL is built, since both take it from here.
  config.redirect_uri = "http://127.0.0.1:" + std::to_string(*port) + "/auth/callback";
  auto pkce = auth::generate_pkce_pair();
  {
    // The two maps are locked one after the other, not nested, and share pkce.state as their key.
    // The callback needs an entry in both.
    auto verifiers = state->pending_oauth_verifiers.lock();
    if (!verifiers) return tl::unexpected(verifiers.error());
    (*verifiers)->insert_or_assign(pkce.state, pkce.code_verifier);
    logger().info("Stored PKCE verifier for state (len={}). Active sessions: {}", pkce.state.size(),
                  (*verifiers)->size());
  }
  {
    // Keeps this flow's own configuration, so the callback exchanges the code at the token
    // endpoint the sign-in began with, even if other flows start meanwhile.
    auto configs = state->pending_oauth_configs.lock();
    if (!configs) return tl::unexpected(configs.error());
    (*configs)->insert_or_assign(pkce.state, config);
  }
  auto url = build_authorize_url(config, pkce.state, pkce.code_challenge);
  logger().info("Generated authorize URL for provider {} ({} chars, redirect_uri={})", config.name, url.size(),
                config.redirect_uri);
  return url;
}

// Checks the parameters, claims the pending flow, exchanges the code, stores the secrets, saves
// the row and then announces the sign-in. Each step returns early on failure, so the row and the
// event appear only after everything before them has succeeded.
Result<AuthState> handle_oauth_callback(std::string url, bridge::App app, bridge::Managed<app::AppState> state) {
  logger().info("Received OAuth callback");
  auto query = auth::url_query(url);
  if (!query) {
    logger().error("Failed to parse callback URL: {}", query.error().text);
    return fail("Invalid callback URL: " + query.error().text);
  }
  // A URL without a query is treated as having an empty one instead of failing here.
  const auto params = auth::form_map(query->value_or(""));
  const auto code = params.find("code");
  const auto st = params.find("state");
  if (code == params.end()) {
    logger().error("Callback URL missing code parameter");
    return fail("Authorization code missing from callback");
  }
  if (st == params.end()) {
    logger().error("Callback URL missing state parameter");
    return fail("State parameter missing from callback");
  }
  std::string verifier;
  {
    auto verifiers = state->pending_oauth_verifiers.lock();
    if (!verifiers) return tl::unexpected(verifiers.error());
    // Looks up and removes in one step under the lock, so of two callbacks with the same state
    // only one gets the verifier. This happens before the exchange, so a failed exchange uses the
    // state up too and the user has to start again.
    auto node = (*verifiers)->extract(st->second);
    if (node.empty()) {
      logger().error("State parameter does not match any pending session (state_len={})", st->second.size());
      return fail("Invalid or expired state parameter");
    }
    verifier = std::move(node.mapped());
  }
  app::ProviderConfig config;
  {
    auto configs = state->pending_oauth_configs.lock();
    if (!configs) return tl::unexpected(configs.error());
    auto node = (*configs)->extract(st->second);
    if (node.empty()) {
      logger().error("Provider config missing for state parameter");
      return fail("Provider configuration missing for callback");
    }
    config = std::move(node.mapped());
  }
  logger().info("State validated for provider {}, exchanging code for tokens", config.name);
  // The verifier shows the server that the code is being redeemed by whoever started the flow; no
  // client secret is sent.
  auto reply = auth::post_form(config.token_url, {{"grant_type", "authorization_code"},
                                                  {"code", code->second},
                                                  {"client_id", config.client_id},
                                                  {"code_verifier", verifier}});
  if (!reply) {
    const auto text = "Token exchange request failed: " + reply.error().text;
    logger().error("{}", text);
    return fail(text);
  }
  if (reply->status < 200 || reply->status > 299) {
    logger().info("[auth] callback-fail reason=token-exchange-http {}", reply->status);
    const auto text =
        "Token exchange failed: HTTP " + auth::status_text(reply->status) + " \u2014 " + auth::body_text(*reply);
    logger().error("{}", text);
    return fail(text);
  }
  auto tokens = read_token_response(reply->body);
  if (!tokens) {
    logger().info("[auth] callback-fail reason=token-exchange-parse");
    logger().error("Failed to parse token response: {}", tokens.error().text);
    return fail("Invalid token response: " + tokens.error().text);
  }
  // Stricter than a refresh, which can fall back on the prior row: a first sign-in has no other
  // source for the user id.
  if (!tokens->user) {
    logger().error("Token exchange response missing user payload");
    return fail("Invalid token response: missing user payload");
  }
  logger().info("Token exchange successful (email present: {})", tokens->user->email.has_value());
  if (auto w = auth::write_oauth_token("access", tokens->access_token); !w) {
    logger().error("Failed to store access token in keyring: {}", w.error().text());
    return fail("Keyring error storing access token: " + w.error().text());
  }
  if (tokens->refresh_token) {
    if (auto w = auth::write_oauth_token("refresh", *tokens->refresh_token); !w) {
      logger().error("Failed to store refresh token in keyring: {}", w.error().text());
      return fail("Keyring error storing refresh token: " + w.error().text());
    }
  }
  // This is the copy that refresh_once reads back; without it, renewal fails and asks for a new
  // sign-in.
  if (auto w = auth::write_oauth_token("provider_config", write_provider_config(config)); !w) {
    logger().error("Failed to store provider config in keyring: {}", w.error().text());
    return fail("Keyring error storing provider config: " + w.error().text());
  }
  const auto created_at = now_unix();
  // Read from the access token itself; it stays empty when no expiry can be taken from there, and
  // the row is saved all the same.
  const auto expiry = auth::jwt_expiry_claim(tokens->access_token);
  {
    auto db = state->db->lock();
    if (!db) return tl::unexpected(db.error());
    auto device = auth::get_or_create_device_id((*db)->connection());
    if (!device) return fail(device.error().text);
    db::AuthTokenRow row{tokens->user->id, tokens->user->email, expiry, *device, created_at};
    if (auto saved = (*db)->save_auth_token(row); !saved) return fail(saved.error().display());
  }
  logger().info("Auth metadata stored (expiry: {})", expiry ? "Some(" + std::to_string(*expiry) + ")" : "None");
  logger().info("[auth] callback-ok");
  // Sent after the row is saved and the database lock released, so a listener that asks for the
  // account state at once can get the lock and find the new account.
  app.emit("oauth:success", json::Value(tokens->user->id));
  return AuthState{tokens->user->id, tokens->user->email, true, config.name, expiry};
}

// The first caller becomes the leader: it sets active, publishes its future and does the work.
// Those that find active set copy the future and wait on it.
Result<AuthState> refresh_access_token(bridge::Managed<app::AppState> state) {
  auto& flight = refresh_flight();
  std::promise<Result<AuthState>> promise;
  std::shared_future<Result<AuthState>> waiting;
  {
    std::lock_guard lk(flight.m);
    if (flight.active) {
      waiting = flight.running;
    } else {
      flight.active = true;
      flight.running = promise.get_future().share();
    }
  }
  // Only followers hold a valid future. They wait outside the mutex, because the leader needs it
  // to finish.
  if (waiting.valid()) return waiting.get();
  // Only a starting value; refresh_once's answer replaces it unless an exception leaves first.
  Result<AuthState> result = fail("token refresh failed");
  try {
    result = refresh_once(*state);
  } catch (...) {
    // Without this cleanup active would stay set and the promise would break, so every later call
    // would join a flight that can no longer answer. Waiters get an ordinary failure; the
    // exception itself goes on to the leader's caller.
    std::lock_guard lk(flight.m);
    flight.active = false;
    promise.set_value(fail("token refresh failed"));
    throw;
  }
  // Clearing the flag and answering happen under one lock, so a newcomer either joins this flight
  // or starts a new one. Waiters hold their own copy of the future, which a following flight
  // cannot replace.
  std::lock_guard lk(flight.m);
  flight.active = false;
  promise.set_value(result);
  return result;
}

Result<AuthState> get_auth_state(bridge::Managed<app::AppState> state) {
  auto db = state->db->lock();
  if (!db) return tl::unexpected(db.error());
  auto& conn = (*db)->connection();
  // Prepared only for its error: a statement that cannot compile, say for a missing table, is
  // reported to the caller, whereas a failure of the query below reads as signed out.
  if (auto stmt = conn.prepare(kNewestAccount); !stmt) return fail(stmt.error().text);
  auto row = newest_account(conn);
  if (!row || !*row) {
    logger().info("No auth token metadata found in database");
    return AuthState{};
  }
  auto access = auth::read_oauth_token("access");
  // A keyring error counts as no token here and is not passed on; the account is still returned,
  // with the flag false.
  const bool has_access_token = access && access->has_value();
  // The user id stands in as a fixed placeholder: ids stay out of the log.
  logger().info("Auth state queried: user_id=Some(\"...\"), has_access_token={}", has_access_token);
  // The provider name is left empty because the configuration is not read here. The expiry is
  // handed over as stored, without comparing it to the clock.
  return AuthState{(*row)->user_id, (*row)->email, has_access_token, std::nullopt, (*row)->token_expiry};
}

// Keyring failures are logged and the rest continues, so one stuck secret does not keep the
// account row alive. A database or lock failure does end the call, and the steps after it are not
// run.
Result<void> sign_out(bridge::Managed<app::AppState> state) {
  logger().info("[auth] Signing out: clearing auth state");
  if (auto r = auth::remove_oauth_token("access"); !r)
    logger().error("Failed to delete access token from keyring: {}", r.error().text());
  if (auto r = auth::remove_oauth_token("refresh"); !r)
    logger().error("Failed to delete refresh token from keyring: {}", r.error().text());
  if (auto r = auth::remove_oauth_token("provider_config"); !r)
    logger().error("Failed to delete provider config from keyring: {}", r.error().text());
  {
    auto db = state->db->lock();
    if (!db) return tl::unexpected(db.error());
    // Removes all rows, not just the newest; otherwise an older account's row would become the
    // current one.
    if (auto r = (*db)->connection().execute("DELETE FROM auth_tokens"); !r) return fail(r.error().text);
  }
  {
    // A callback that arrives after this finds no verifier for its state and is refused, so a
    // sign-in begun earlier cannot complete from here on.
    auto verifiers = state->pending_oauth_verifiers.lock();
    if (!verifiers) return tl::unexpected(verifiers.error());
    (*verifiers)->clear();
  }
  {
    auto configs = state->pending_oauth_configs.lock();
    if (!configs) return tl::unexpected(configs.error());
    (*configs)->clear();
  }
  logger().info("[auth] Sign out complete");
  return {};
}

}  // namespace quorvane::commands
