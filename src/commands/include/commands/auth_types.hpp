#pragma once
// Records of the product sign-in and the Codex sign-in. ProviderConfig is
// the application state's own record (app/app_state.hpp); its codec lives
// here with the other sign-in records.

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<app::ProviderConfig> {
  using T = app::ProviderConfig;
  static constexpr std::string_view name = "ProviderConfig";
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

}  // namespace quorvane::json
