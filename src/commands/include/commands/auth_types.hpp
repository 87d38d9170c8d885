#pragma once
// Records of the product sign-in and the Codex sign-in. ProviderConfig is
// the application state's own record (app/app_state.hpp); its codec lives
// here with the other sign-in records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "json/json.hpp"

namespace quorvane::commands {

struct AuthState {
  std::optional<std::string> user_id;
  std::optional<std::string> email;
  bool is_authenticated = false;
  std::optional<std::string> provider;
  std::optional<std::int64_t> token_expiry;
};

struct CodexOAuthStartResult {
  std::string authorization_url;
  std::string state;
};

struct CodexOAuthStatus {
  bool connected = false;
  bool expired = false;
  bool can_refresh = false;
};

// The signed-in user inside the product token endpoint's reply.
struct WorkOSUser {
  std::string id;
  std::optional<std::string> email;
};

// The product token endpoint's reply, to the code exchange and to a refresh.
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<WorkOSUser> user;
};

// The Codex token endpoint's reply.
struct CodexTokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_in;
};

// The Codex tokens as kept in the credential store (provider id "codex").
struct CodexOAuthTokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at_unix_seconds = 0;
  std::string account_id;
};

// The sign-in records from their replies and stored texts. Bodies are bytes:
// text that is not UTF-8 fails the read. The error is the reader's message
// with nothing of the input in it (json::redacted), safe for a log line.
Result<TokenResponse> read_token_response(std::string_view body);
Result<CodexTokenResponse> read_codex_token_response(std::string_view body);
Result<CodexOAuthTokens> read_codex_oauth_tokens(std::string_view text);
Result<app::ProviderConfig> read_provider_config(std::string_view text);
// Compact JSON, keys in field order.
std::string write_codex_oauth_tokens(const CodexOAuthTokens& tokens);
std::string write_provider_config(const app::ProviderConfig& config);

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<app::ProviderConfig> {
  using T = app::ProviderConfig;
  static constexpr std::string_view name = "ProviderConfig";
  static constexpr std::size_t sequence_min = 5;
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"authorize_url", &T::authorize_url},
                 Field{"token_url", &T::token_url}, Field{"client_id", &T::client_id},
                 Field{"redirect_uri", &T::redirect_uri}};
};

template <>
struct Record<commands::AuthState> {
  using T = commands::AuthState;
  static constexpr std::string_view name = "AuthState";
  static constexpr auto fields =
      std::tuple{Field{"user_id", &T::user_id}, Field{"email", &T::email},
                 Field{"is_authenticated", &T::is_authenticated}, Field{"provider", &T::provider},
                 Field{"token_expiry", &T::token_expiry}};
};

template <>
struct Record<commands::CodexOAuthStartResult> {
  using T = commands::CodexOAuthStartResult;
  static constexpr std::string_view name = "CodexOAuthStartResult";
  static constexpr auto fields =
      std::tuple{Field{"authorization_url", &T::authorization_url}, Field{"state", &T::state}};
};

template <>
struct Record<commands::CodexOAuthStatus> {
  using T = commands::CodexOAuthStatus;
  static constexpr std::string_view name = "CodexOAuthStatus";
  static constexpr auto fields =
      std::tuple{Field{"connected", &T::connected}, Field{"expired", &T::expired},
                 Field{"can_refresh", &T::can_refresh}};
};

template <>
struct Record<commands::WorkOSUser> {
  using T = commands::WorkOSUser;
  static constexpr std::string_view name = "WorkOSUser";
  static constexpr std::size_t sequence_min = 2;
  static constexpr auto fields = std::tuple{Field{"id", &T::id}, Field{"email", &T::email}};
};

template <>
struct Record<commands::TokenResponse> {
  using T = commands::TokenResponse;
  static constexpr std::string_view name = "TokenResponse";
  static constexpr std::size_t sequence_min = 3;
  static constexpr auto fields = std::tuple{Field{"access_token", &T::access_token},
                                            Field{"refresh_token", &T::refresh_token}, Field{"user", &T::user}};
};

template <>
struct Record<commands::CodexTokenResponse> {
  using T = commands::CodexTokenResponse;
  static constexpr std::string_view name = "CodexTokenResponse";
  static constexpr std::size_t sequence_min = 1;
  static constexpr auto fields = std::tuple{Field{"access_token", &T::access_token},
                                            Field{"refresh_token", &T::refresh_token},
                                            Field{"expires_in", &T::expires_in}};
};

template <>
struct Record<commands::CodexOAuthTokens> {
  using T = commands::CodexOAuthTokens;
  static constexpr std::string_view name = "CodexOAuthTokens";
  static constexpr std::size_t sequence_min = 4;
  static constexpr auto fields =
      std::tuple{Field{"access_token", &T::access_token}, Field{"refresh_token", &T::refresh_token},
                 Field{"expires_at_unix_seconds", &T::expires_at_unix_seconds}, Field{"account_id", &T::account_id}};
};

}  // namespace quorvane::json
