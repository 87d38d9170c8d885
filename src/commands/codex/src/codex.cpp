/*
 * Signs in to Codex with OAuth and PKCE, keeps the tokens in the credential store and hands out an
 * access token with its account id. start_codex_oauth files a verifier under a new state and
 * returns the sign-in URL; complete_codex_oauth takes that verifier back, trades the code for
 * tokens and stores them. Later codex_credentials loads them and, close to expiry, goes through
 * refresh_codex_oauth_tokens and send_refresh. Two mutexes order this: refresh_mutex spans a whole
 * refresh with its request, store_mutex covers a write or removal, and where both are held
 * refresh_mutex comes first.
 */
#include "commands/codex.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "auth/oauth.hpp"
#include "log/log.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::commands::codex"); }

std::int64_t now_unix() { return system_unix_seconds(); }

constexpr std::string_view kNotConnected =
    "Codex is not connected. Connect Codex with OAuth before using this provider.";

// Refreshes one at a time; see refresh_codex_oauth_tokens.
std::mutex& refresh_mutex() {
  static std::mutex m;
  return m;
}

// Held while the stored tokens are written or removed, never across a
// request: a refresh stores its tokens only while the ones it refreshed are
// still there, so a disconnect or a new sign-in in the meantime holds.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// Expiry and account id are left out: the two token strings alone decide whether the stored entry
// is still the one a refresh started from.
bool same_tokens(const CodexOAuthTokens& a, const CodexOAuthTokens& b) {
  return a.access_token == b.access_token && a.refresh_token == b.refresh_token;
}

// Goes through codex_status_flags so that a refresh is triggered by the same margin that the
// status reports as expired.
bool expires_soon(const CodexOAuthTokens& tokens, std::int64_t now) { return codex_status_flags(tokens, now).expired; }

// Runs with refresh_mutex held by refresh_codex_oauth_tokens, which passes the tokens it has just
// loaded. The reply is checked in full before the store is touched, so a refused or malformed
// reply leaves the stored tokens as they were.
Result<std::string> send_refresh(const CodexOAuthTokens& tokens, const UnixClock& now) {
  auto reply = auth::post_form(codex_token_url(), {{"grant_type", "refresh_token"},
                                                   {"refresh_token", tokens.refresh_token},
                                                   {"client_id", codex_client_id()}});
  if (!reply) return fail("Codex OAuth token refresh failed: " + reply.error().text);
  if (reply->status < 200 || reply->status > 299)
    return fail("Codex OAuth token refresh failed with HTTP " + auth::status_text(reply->status));
  auto fresh = read_codex_token_response(reply->body);
  if (!fresh) return fail("Failed to parse Codex OAuth refresh response: " + fresh.error().text);
  // Read after the reply has arrived, because expires_in is a lifetime in seconds that has to be
  // added to a current instant.
  const auto received_at = now();
  auto account_id = codex_account_id_from_access_token(fresh->access_token);
  if (!account_id) return tl::unexpected(account_id.error());
  // A server may leave the refresh token out of a refresh reply; the one just used then stays
  // valid and is stored again.
  std::string refresh_token = fresh->refresh_token ? *fresh->refresh_token : tokens.refresh_token;
  if (!fresh->expires_in) return fail("Codex OAuth refresh response missing expiry");
  const auto expires_at = codex_expiry(received_at, *fresh->expires_in);
  if (!expires_at) return fail("Failed to parse Codex OAuth refresh response: expires_in out of range");
  const CodexOAuthTokens stored{fresh->access_token, std::move(refresh_token), *expires_at, *account_id};
  {
    // The reload, the comparison and the write share one hold of the lock. Releasing it in between
    // would let a disconnect or a new sign-in slip in and be overwritten.
    std::lock_guard lock(store_mutex());
    auto current = load_codex_oauth_tokens();
    if (!current) return tl::unexpected(current.error());
    if (!*current) return fail(std::string(kNotConnected));
    // A new sign-in replaced the tokens during the request: its access token is returned and the
    // refreshed ones are dropped.
    if (!same_tokens(**current, tokens)) return (*current)->access_token;
    if (auto w = store_codex_oauth_tokens(stored); !w) return fail(store_refreshed_codex_tokens_error(w.error()));
  }
  logger().info("Codex OAuth tokens refreshed");
  return stored.access_token;
}

// Steps from one sequence to the next by its length; a result of zero or less ends the check as
// invalid. Empty text passes, which is why a variable set to nothing counts as set.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string codex_authorize_url() { return env_var_or_default(kCodexAuthorizeUrlVar, ""); }
std::string codex_redirect_uri() { return env_var_or_default(kCodexRedirectUriVar, kCodexDefaultRedirectUri); }

// The issuer's namespaced claim: "https://" + its API host + "/auth".
bool is_auth_claim(std::string_view key) {
  return key.starts_with("https://") && key.ends_with("/auth") && key.size() > 13 &&
         key.substr(8, key.size() - 13).find('/') == std::string_view::npos;
}

}  // namespace

std::string env_var_or_default(std::string_view name, std::string_view fallback) {
  // getenv needs a terminating null, which a string_view does not promise, hence the temporary
  // string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value != nullptr && valid_utf8(value)) return value;
  return std::string(fallback);
}
std::string anthropic_messages_url() {
  return env_var_or_default("QUORVANE_ANTHROPIC_API_URL", kAnthropicMessagesUrl);
}
std::string codex_token_url() { return env_var_or_default(kCodexTokenUrlVar, ""); }
std::string codex_client_id() { return env_var_or_default(kCodexClientIdVar, ""); }

std::string build_codex_authorize_url(std::string_view authorize_url, std::string_view client_id,
                                      std::string_view redirect_uri, std::string_view state,
                                      std::string_view code_challenge) {
  std::string url(authorize_url);
  url += authorize_url.find('?') != std::string_view::npos ? "&" : "?";
  url += "response_type=code&client_id=" + auth::percent_encode(client_id);
  url += "&redirect_uri=" + auth::percent_encode(redirect_uri);
  // offline_access is the scope that asks for a refresh token, and complete_codex_oauth refuses a
  // reply without one. The spaces between the scopes need the percent-encoding.
  url += "&scope=" + auth::percent_encode("openid profile email offline_access");
  url += "&state=" + auth::percent_encode(state);
  url += "&code_challenge=" + auth::percent_encode(code_challenge);
  url += "&code_challenge_method=S256";
  url += "&id_token_add_organizations=true&codex_cli_simplified_flow=true&originator=pi";
  return url;
}

Result<std::optional<CodexOAuthTokens>> load_codex_oauth_tokens() {
  auto stored = auth::read_provider_oauth_tokens(kCodexProviderId);
  if (!stored) {
    logger().error("codex_oauth_status keychain error: {}", stored.error().text());
    return fail("Failed to read Codex OAuth tokens: " + stored.error().text());
  }
  // Nothing stored is a success holding an empty optional, so callers have to test both layers:
  // the Result for a failure, then the optional for "not connected".
  if (!*stored) return std::optional<CodexOAuthTokens>();
  auto tokens = read_codex_oauth_tokens(**stored);
  if (!tokens) return fail("Stored Codex OAuth tokens are invalid: " + tokens.error().text);
  return std::optional<CodexOAuthTokens>(std::move(*tokens));
}

// Takes no lock itself. send_refresh calls it with store_mutex held, and since std::mutex is not
// recursive, locking it here as well would deadlock.
auth::KeyringResult<void> store_codex_oauth_tokens(const CodexOAuthTokens& tokens) {
  return auth::write_provider_oauth_tokens(kCodexProviderId, write_codex_oauth_tokens(tokens));
}

// With an expiry of 1000 and the margin of 60, the tokens are fresh up to 939 and expired from 940
// on. An expiry so close to INT64_MIN that subtracting the margin would overflow counts as expired
// without the subtraction being done.
CodexOAuthStatus codex_status_flags(const std::optional<CodexOAuthTokens>& tokens, std::int64_t now) {
  if (!tokens) return {};
  // Compared without adding to `now`, which could overflow.
  const bool fresh = tokens->expires_at_unix_seconds >= INT64_MIN + kCodexExpiryMarginSeconds &&
                     now < tokens->expires_at_unix_seconds - kCodexExpiryMarginSeconds;
  return CodexOAuthStatus{true, !fresh, !tokens->refresh_token.empty()};
}

// Only reports on what is stored: expired tokens show as expired and no refresh is sent.
Result<CodexOAuthStatus> read_codex_oauth_status() {
  const auto now = now_unix();
  auto tokens = load_codex_oauth_tokens();
  if (!tokens) return tl::unexpected(tokens.error());
  return codex_status_flags(*tokens, now);
}

// Walks from the token's middle part to the auth claim to its chatgpt_account_id. A part of the
// wrong type is refused with a parse error, while a claim or id that is absent or null, or an
// empty id, ends in the general "Failed to extract" text at the bottom.
Result<std::string> codex_account_id_from_access_token(std::string_view access_token) {
  const auto first = access_token.find('.');
  if (first == std::string_view::npos) return fail("Codex access token is not a JWT");
  auto rest = access_token.substr(first + 1);
  // For "h.p.s" the rest is "p.s" and the payload "p". Without a second dot, find gives npos and
  // the whole rest is taken as the payload.
  const auto payload_text = rest.substr(0, rest.find('.'));
  auto payload = auth::base64url_decode(payload_text);
  if (!payload) return fail("Failed to decode Codex access token payload: " + payload.error().text);
  // Known keys are the claim's; a claim given twice in one object is refused.
  auto value = json::parse(*payload);
  // The payload is part of the token: nothing of it goes into the text.
  const auto refused = [](const Error& e) {
    return fail("Failed to parse Codex access token payload: " + json::redacted(e.text));
  };
  if (!value) return refused(value.error());
  // Both records may also come as an array of their one field.
  const auto sole_element = [](const json::Value& v, std::string_view record) -> Result<const json::Value*> {
    // An empty array gives "invalid length 0, expected struct CodexJwtPayload with 1 element"; one
    // of three gives "invalid length 3, expected fewer elements in array".
    if (v.size() == 1) return &v[0];
    return fail("invalid length " + std::to_string(v.size()) +
                (v.empty() ? ", expected struct " + std::string(record) + " with 1 element"
                           : std::string(", expected fewer elements in array")));
  };
  const json::Value* claims = nullptr;
  if (value->is_array()) {
    auto only = sole_element(*value, "CodexJwtPayload");
    if (!only) return refused(only.error());
    claims = *only;
  } else if (value->is_object()) {
    // The loop stops at the first key that has the claim's form; later ones are not looked at.
    for (auto it = value->begin(); it != value->end() && claims == nullptr; ++it)
      if (is_auth_claim(it.key())) claims = &it.value();
  } else {
    return refused(json::invalid_type(*value, "struct CodexJwtPayload"));
  }
  if (claims != nullptr && !claims->is_null()) {
    const json::Value* id = nullptr;
    if (claims->is_array()) {
      auto only = sole_element(*claims, "CodexJwtAuthClaims");
      if (!only) return refused(only.error());
      id = *only;
    } else if (claims->is_object()) {
      const auto found = claims->find("chatgpt_account_id");
      if (found != claims->end()) id = &*found;
    } else {
      return refused(json::invalid_type(*claims, "struct CodexJwtAuthClaims"));
    }
    if (id != nullptr && !id->is_null()) {
      if (!id->is_string()) return refused(json::invalid_type(*id, "a string"));
      if (!id->get<std::string>().empty()) return id->get<std::string>();
    }
  }
  return fail("Failed to extract Codex ChatGPT account id from access token");
}

// 1000 and 3600 give 4600. Only overflow is refused: a zero or negative lifetime gives an instant
// that codex_status_flags already counts as expired.
std::optional<std::int64_t> codex_expiry(std::int64_t now, std::int64_t expires_in) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(now, expires_in, &out)) return std::nullopt;
  return out;
}

std::string store_refreshed_codex_tokens_error(const auth::KeyringError& error) {
  return "Failed to store refreshed Codex OAuth tokens: " + error.text();
}

std::int64_t system_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The lock is held through the request, so later callers queue here and then decide on what the
// first one stored. send_refresh takes store_mutex inside it; code that took the two in the
// opposite order could deadlock.
Result<std::string> refresh_codex_oauth_tokens(const CodexOAuthTokens& tokens, const UnixClock& now) {
  std::lock_guard lock(refresh_mutex());
  // Another caller may have refreshed while this one waited: its tokens hold.
  auto current = load_codex_oauth_tokens();
  if (!current) return tl::unexpected(current.error());
  // Disconnected meanwhile: the caller's copy belongs to no one any more.
  if (!*current) return fail(std::string(kNotConnected));
  // A caller holding A while a fresh B is stored gets B without a request. If the stored token is
  // still A, or B is itself about to expire, the request goes out with the stored tokens and not
  // the caller's copy.
  if ((*current)->access_token != tokens.access_token && !expires_soon(**current, now()))
    return (*current)->access_token;
  return send_refresh(**current, now);
}

Result<CodexCredentials> codex_credentials(const UnixClock& now) {
  auto stored = load_codex_oauth_tokens();
  if (!stored) return tl::unexpected(stored.error());
  if (!*stored) return fail(std::string(kNotConnected));
  std::string access_token = (*stored)->access_token;
  // Decided without a lock, so several callers may get here at once; refresh_codex_oauth_tokens
  // looks again under its own lock.
  if (expires_soon(**stored, now())) {
    auto refreshed = refresh_codex_oauth_tokens(**stored, now);
    if (!refreshed) return tl::unexpected(refreshed.error());
    access_token = std::move(*refreshed);
  }
  // A refresh returns just the access token but writes the account id to the store, so the entry
  // is loaded again to find it.
  auto again = load_codex_oauth_tokens();
  if (!again) return tl::unexpected(again.error());
  if (*again && !(*again)->account_id.empty()) return CodexCredentials{std::move(access_token), (*again)->account_id};
  auto from_token = codex_account_id_from_access_token(access_token);
  // Whatever went wrong in reading the token, the caller gets this one text and the cause is
  // dropped.
  if (!from_token) return fail("Codex OAuth token is missing ChatGPT account id");
  return CodexCredentials{std::move(access_token), std::move(*from_token)};
}

// The checks all come before the verifier is filed, so a refused start leaves no pending entry
// behind.
Result<CodexOAuthStartResult> start_codex_oauth(bridge::Managed<app::AppState> state) {
  const auto authorize_url = codex_authorize_url();
  const auto client_id = codex_client_id();
  const auto redirect_uri = codex_redirect_uri();
  // Nothing is built in: without the settings there is nowhere to sign in.
  if (authorize_url.empty() || client_id.empty())
    return fail("Codex sign-in is not configured: set " + std::string(kCodexAuthorizeUrlVar) + ", " +
                std::string(kCodexTokenUrlVar) + " and " + std::string(kCodexClientIdVar));
  if (auto ok = auth::check_endpoint(authorize_url); !ok)
    return fail("Invalid Codex sign-in configuration: " + ok.error().text);
  // Said now, not after the user has signed in to a browser tab that goes nowhere.
  if (state->codex_callback_unavailable)
    return fail("Codex sign-in cannot start: " + *state->codex_callback_unavailable);
  auto pkce = auth::generate_pkce_pair();
  // The prefix marks the state as Codex's in the map of pending verifiers. The same string goes
  // into the map, the URL and the result, because complete_codex_oauth looks the verifier up by
  // it.
  std::string st = std::string(kCodexStatePrefix) + pkce.state;
  {
    auto verifiers = state->pending_oauth_verifiers.lock();
    if (!verifiers) return tl::unexpected(verifiers.error());
    (*verifiers)->insert_or_assign(st, pkce.code_verifier);
  }
  auto url = build_codex_authorize_url(authorize_url, client_id, redirect_uri, st, pkce.code_challenge);
  return CodexOAuthStartResult{std::move(url), std::move(st)};
}

// The verifier is taken out of the map before the request is sent. A state therefore works once: a
// repeated callback is refused, and after a failed exchange the user has to start again.
Result<CodexOAuthStatus> complete_codex_oauth(std::string state_param, std::string code,
                                              bridge::Managed<app::AppState> state) {
  const auto token_url = codex_token_url();
  const auto client_id = codex_client_id();
  const auto redirect_uri = codex_redirect_uri();
  std::string verifier;
  {
    auto verifiers = state->pending_oauth_verifiers.lock();
    if (!verifiers) return tl::unexpected(verifiers.error());
    // Only Codex states: a product sign-in's pending verifier is never used up here.
    auto node = state_param.starts_with(kCodexStatePrefix) ? (*verifiers)->extract(state_param)
                                                           : decltype((*verifiers)->extract(state_param)){};
    // Reached for a state that is unknown, already used or without the Codex prefix; the text does
    // not tell them apart.
    if (node.empty()) return fail("Invalid or expired Codex OAuth state");
    verifier = std::move(node.mapped());
  }
  // OAuth wants the redirect_uri here to equal the one in the authorize URL. Both are read from
  // the environment at the time of the call, so the variable must not change between start and
  // completion.
  auto reply = auth::post_form(token_url, {{"grant_type", "authorization_code"},
                                           {"client_id", client_id},
                                           {"code", code},
                                           {"redirect_uri", redirect_uri},
                                           {"code_verifier", verifier}});
  if (!reply) return fail("Codex OAuth token exchange failed: " + reply.error().text);
  if (reply->status < 200 || reply->status > 299)
    return fail("Codex OAuth token exchange failed with HTTP " + auth::status_text(reply->status));
  auto tokens = read_codex_token_response(reply->body);
  if (!tokens) return fail("Failed to parse Codex OAuth token response: " + tokens.error().text);
  const auto now = now_unix();
  auto account_id = codex_account_id_from_access_token(tokens->access_token);
  if (!account_id) return tl::unexpected(account_id.error());
  // Required here, unlike in send_refresh, because a first sign-in has no earlier refresh token to
  // fall back on.
  if (!tokens->refresh_token) return fail("Codex OAuth token response missing refresh token");
  if (!tokens->expires_in) return fail("Codex OAuth token response missing expiry");
  const auto expires_at = codex_expiry(now, *tokens->expires_in);
  if (!expires_at) return fail("Failed to parse Codex OAuth token response: expires_in out of range");
  CodexOAuthTokens stored{tokens->access_token, *tokens->refresh_token, *expires_at, *account_id};
  // Serialized ahead of the write so that the log line can give the size without showing the
  // tokens.
  const auto text = write_codex_oauth_tokens(stored);
  logger().info("Codex OAuth token exchange succeeded; storing token payload bytes={}", text.size());
  {
    // Overwrites any earlier tokens. A refresh in flight then finds another pair in its
    // same_tokens check and keeps this one.
    std::lock_guard lock(store_mutex());
    if (auto w = auth::write_provider_oauth_tokens(kCodexProviderId, text); !w)
      return fail("Failed to store Codex OAuth tokens: " + w.error().text());
  }
  logger().info("Codex OAuth tokens stored successfully");
  return codex_status_flags(stored, now);
}

Result<CodexOAuthStatus> get_codex_oauth_status() { return read_codex_oauth_status(); }

// Does not wait for a running refresh, only for a write. The removal falls either before the
// refresh's reload, which then finds nothing and stores nothing, or after its write, which it
// removes.
Result<void> delete_codex_oauth_tokens() {
  std::lock_guard lock(store_mutex());
  if (auto r = auth::remove_provider_oauth_tokens(kCodexProviderId); !r)
    return fail("Failed to delete Codex OAuth tokens: " + r.error().text());
  return {};
}

}  // namespace quorvane::commands
