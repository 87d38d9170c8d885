#pragma once
// The product account: sign-in by OAuth with PKCE through the loopback
// server, token refresh, sign-out and the account state.
//
// Secrets live only in the credential store (kinds "access", "refresh",
// "provider_config"); local.db's auth_tokens holds who signed in, never a
// token. The current account is the newest auth_tokens row. Token requests
// have time limits, follow no redirects and go only to https endpoints (http
// for loopback hosts). No code, token or callback query reaches a log line.

#include <string>

#include "app/app_state.hpp"
#include "bridge/app.hpp"
#include "bridge/managed_state.hpp"
#include "commands/auth_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Remembers a fresh state, verifier and the configuration (its redirect URI
// pointed at the loopback server) and returns the authorize URL. Fails with
// "Local auth server has not started yet — please retry." without a port,
// and with "Sign-in is not configured: ..." when the client id or an
// endpoint is empty, or "Invalid provider configuration: ..." when an
// endpoint is not https (http only for loopback hosts).
Result<std::string> start_oauth(app::ProviderConfig provider_config, bridge::Managed<app::AppState> state);

// Completes a sign-in from the callback URL; each pending state completes
// once. Broadcasts "oauth:success" with the user id.
Result<AuthState> handle_oauth_callback(std::string url, bridge::App app, bridge::Managed<app::AppState> state);

// Renews the tokens with the stored refresh token. Calls that overlap share
// one request and its answer.
Result<AuthState> refresh_access_token(bridge::Managed<app::AppState> state);

Result<AuthState> get_auth_state(bridge::Managed<app::AppState> state);

// Deletes the product sign-in's secrets and rows and drops every pending
// flow (Codex ones included); the Codex tokens, provider keys and device id
// stay.
Result<void> sign_out(bridge::Managed<app::AppState> state);

// The authorize URL of the product sign-in.
std::string build_authorize_url(const app::ProviderConfig& config, std::string_view state,
                                std::string_view code_challenge);

}  // namespace quorvane::commands
