#pragma once
// The Codex sign-in as host tests set it up: the settings that point it at a
// token endpoint on loopback, and access tokens that name an account.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "auth/oauth.hpp"
#include "support/loopback_port.hpp"
#include "support/mock_token_server.hpp"

namespace quorvane::testing {

// An unsigned access token whose payload names `account`.
inline std::string access_token_for(std::string_view account, std::string_view signature = "sig") {
  return "eyJhbGciOiJub25lIn0." +
         auth::base64url_encode(R"({"https://api.vendor.example/auth":{"chatgpt_account_id":")" +
                                std::string(account) + "\"}}") +
         "." + std::string(signature);
}

// The Codex settings, with the redirect (and so the host's Codex listener)
// on a port of the test's choosing instead of the fixed one.
inline std::map<std::string, std::string> codex_env(const MockTokenServer& token,
                                                    std::uint16_t callback_port = free_loopback_port()) {
  return {{"CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE", "https://auth.vendor.example/oauth/authorize"},
          {"CODEX_OAUTH_TOKEN_URL_OVERRIDE", token.url("/oauth/token")},
          {"CODEX_OAUTH_CLIENT_ID_OVERRIDE", "app_test"},
          {"CODEX_OAUTH_REDIRECT_URI_OVERRIDE",
           "http://localhost:" + std::to_string(callback_port) + "/auth/callback"}};
}

}  // namespace quorvane::testing
