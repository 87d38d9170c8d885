#pragma once
// The Codex sign-in (a ChatGPT account) and the token services the AI
// providers use: the tokens are one JSON text under provider id "codex" in
// the credential store's provider OAuth entries.
//
// The endpoints and the client id come from the CODEX_OAUTH_*_OVERRIDE
// variables; nothing is built in, so without them the sign-in says it is not
// configured. Token requests have time limits, follow no redirects and go
// only to https endpoints (http for loopback hosts).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "auth/keyring.hpp"
#include "bridge/managed_state.hpp"
#include "commands/auth_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

inline constexpr std::string_view kCodexProviderId = "codex";
inline constexpr std::string_view kCodexStatePrefix = "codex_";
inline constexpr std::string_view kCodexAuthorizeUrlVar = "CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE";
inline constexpr std::string_view kCodexTokenUrlVar = "CODEX_OAUTH_TOKEN_URL_OVERRIDE";
inline constexpr std::string_view kCodexClientIdVar = "CODEX_OAUTH_CLIENT_ID_OVERRIDE";
inline constexpr std::string_view kCodexRedirectUriVar = "CODEX_OAUTH_REDIRECT_URI_OVERRIDE";
inline constexpr std::string_view kCodexDefaultRedirectUri = "http://localhost:1455/auth/callback";
// The token counts as expired this long before its expiry instant.
inline constexpr std::int64_t kCodexExpiryMarginSeconds = 60;

// The variable's value when set and valid UTF-8 (the empty text included),
// else `fallback`. Read on every call.
std::string env_var_or_default(std::string_view name, std::string_view fallback);

inline constexpr std::string_view kAnthropicMessagesUrl = "https://api.anthropic.com/v1/messages";
// Where every Anthropic request goes, chat and terminal completion alike:
// QUORVANE_ANTHROPIC_API_URL when set (tests, proxies), else the public
// endpoint. Read on every call. The key travels with the request, so each
// sender checks the address with auth::check_endpoint first.
std::string anthropic_messages_url();
// The token endpoint (the override, else none built in: empty).
std::string codex_token_url();
std::string codex_client_id();

std::string build_codex_authorize_url(std::string_view authorize_url, std::string_view client_id,
                                      std::string_view redirect_uri, std::string_view state,
                                      std::string_view code_challenge);

// The stored tokens; none when nothing is stored. Errors: "Failed to read
// Codex OAuth tokens: " or "Stored Codex OAuth tokens are invalid: " + cause.
Result<std::optional<CodexOAuthTokens>> load_codex_oauth_tokens();
// Stores `tokens` whole in place of what was stored; the store's error.
auth::KeyringResult<void> store_codex_oauth_tokens(const CodexOAuthTokens& tokens);
CodexOAuthStatus codex_status_flags(const std::optional<CodexOAuthTokens>& tokens, std::int64_t now);
Result<CodexOAuthStatus> read_codex_oauth_status();
// The ChatGPT account id from the access token's namespaced auth claim (an
// https URL ending in "/auth"); the signature is not checked.
Result<std::string> codex_account_id_from_access_token(std::string_view access_token);
// now + expires_in, refused when it does not fit in 64 bits.
std::optional<std::int64_t> codex_expiry(std::int64_t now, std::int64_t expires_in);
std::string store_refreshed_codex_tokens_error(const auth::KeyringError& error);

// Seconds since 1970 from the caller's clock (a seam for tests).
using UnixClock = std::function<std::int64_t()>;
std::int64_t system_unix_seconds();

// Sends the refresh grant for `tokens`, stores the new tokens and returns the
// new access token. One refresh runs at a time in the process: a caller that
// waited finds the tokens another one stored and sends nothing, so a rotated
// refresh token is never spent twice. Tokens deleted before or during the
// request give "Codex is not connected. ..." and stay deleted; tokens
// replaced by a new sign-in during it are kept and their access token
// returned. The request has the time limits of post_form. Blocks.
Result<std::string> refresh_codex_oauth_tokens(const CodexOAuthTokens& tokens, const UnixClock& now);

struct CodexCredentials {
  std::string access_token;
  std::string account_id;
};
// The stored tokens, refreshed first when they expire within the margin, and
// the ChatGPT account id (stored, else taken from the access token). Blocks.
Result<CodexCredentials> codex_credentials(const UnixClock& now);

// Commands.
Result<CodexOAuthStartResult> start_codex_oauth(bridge::Managed<app::AppState> state);
Result<CodexOAuthStatus> complete_codex_oauth(std::string state_param, std::string code,
                                              bridge::Managed<app::AppState> state);
Result<CodexOAuthStatus> get_codex_oauth_status();
Result<void> delete_codex_oauth_tokens();

}  // namespace quorvane::commands
