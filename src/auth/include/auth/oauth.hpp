#pragma once
// The pieces both sign-ins share: PKCE, the encodings of their URLs and
// forms, reading JWT payloads, and the token endpoint's HTTP request.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::auth {

struct PkcePair {
  std::string state;           // 32 of [A-Za-z0-9]
  std::string code_verifier;   // 128 of [A-Za-z0-9]
  std::string code_challenge;  // S256 of the verifier, 43 characters
};

// From the system's cryptographically strong generator, each character
// uniform over the 62 letters and digits.
PkcePair generate_pkce_pair();
std::string random_alphanumeric(std::size_t length);
// Unpadded base64url of SHA-256 of the verifier's bytes (RFC 7636 S256).
std::string pkce_challenge_s256(std::string_view verifier);

std::string base64url_encode(std::string_view bytes);
// Unpadded base64url only: "=", characters outside the alphabet, a length
// of 1 modulo 4 and non-zero trailing bits are refused.
Result<std::string> base64url_decode(std::string_view text);

// Letters, digits and "-._~" stay; every other byte becomes %XX (upper case).
std::string percent_encode(std::string_view text);

// Form-urlencoded pairs in their order: "+" is a blank, %XX escapes are
// decoded (a broken escape stays as it is), and invalid UTF-8 becomes U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);
// The same, a repeated key keeping its last value.
std::map<std::string, std::string> form_map(std::string_view query);
// key=value pairs, both percent-encoded, joined by "&".
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields);

// The query of an absolute URL (none when it has no "?"), or the URL
// parser's error text.
Result<std::optional<std::string>> url_query(std::string_view url);

// Refuses an endpoint that would send codes or tokens in the clear: https
// only, with http allowed for loopback hosts (127.0.0.1, [::1], localhost).
Result<void> check_endpoint(std::string_view url);

// The "exp" claim of a three-part JWT, when it is an integer of i64 range.
std::optional<std::int64_t> jwt_expiry_claim(std::string_view token);

// "200 OK", "401 Unauthorized", "599 <unknown status code>".
std::string status_text(long status);

struct HttpReply {
  long status = 0;
  // The bytes as received: a token reply is read as bytes, so a body that is
  // not UTF-8 fails its reader instead of reaching it repaired.
  std::string body;
  std::string content_type;
};

// The body as text for an error message: decoded by its declared character
// set (Latin-1, else UTF-8), invalid UTF-8 becoming U+FFFD.
std::string body_text(const HttpReply& reply);

// POSTs an application/x-www-form-urlencoded body to `url`. Connect limit
// 15 s, total 60 s; redirects are not followed; TLS peers are verified; the
// endpoint must pass check_endpoint. Fails with the HTTP client's error text
// when no reply arrives. Blocks.
Result<HttpReply> post_form(std::string_view url, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace quorvane::auth
