/*
 * Checks the stateless helpers of the OAuth sign-in: PKCE values, URL, form and base64url coding,
 * the expiry claim of a JWT, the endpoint rule and status texts. Each test passes literal or
 * freshly generated input and compares the result, with no network or stored state.
 */
#include "auth/oauth.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvane::auth {
namespace {

TEST(Pkce, Rfc7636TestVector) {
  EXPECT_EQ(pkce_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshPairsOfTheRightShape) {
  std::set<std::string> states;
  for (int i = 0; i < 3; ++i) {
    const auto p = generate_pkce_pair();
    EXPECT_EQ(p.state.size(), 32u);
    // 128 characters is the longest verifier that RFC 7636 allows.
    EXPECT_EQ(p.code_verifier.size(), 128u);
    EXPECT_EQ(p.state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    EXPECT_EQ(p.code_verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    EXPECT_EQ(p.code_challenge, pkce_challenge_s256(p.code_verifier));
    // A SHA-256 digest has 32 bytes, which is 43 base64url characters without padding.
    EXPECT_EQ(p.code_challenge.size(), 43u);
    // A repeated state would leave the set smaller than three.
    states.insert(p.state);
  }
  EXPECT_EQ(states.size(), 3u);
}

TEST(Encoding, PercentEncodeKeepsOnlyUnreserved) {
  EXPECT_EQ(percent_encode("a-b.c_d~e"), "a-b.c_d~e");
  // Encoding works byte by byte, so the two-byte é becomes two escapes, with upper-case hex
  // digits.
  EXPECT_EQ(percent_encode("a&b=c d/\xC3\xA9:"), "a%26b%3Dc%20d%2F%C3%A9%3A");
}

TEST(Encoding, FormDecoding) {
  // The last value of a repeated name wins, a name without "=" maps to empty text, and a byte that
  // is not UTF-8 becomes U+FFFD.
  const auto m = form_map("code=a+b%21&code=second&state=%zz&flag&x=%FF");
  EXPECT_EQ(m.at("code"), "second");
  EXPECT_EQ(m.at("state"), "%zz");  // a broken escape stays
  EXPECT_EQ(m.at("flag"), "");
  EXPECT_EQ(m.at("x"), "\xEF\xBF\xBD");
  EXPECT_EQ(form_map("code=a+b%21").at("code"), "a b!");
}

TEST(Encoding, Base64UrlIsStrict) {
  EXPECT_EQ(base64url_decode("eyJhIjoxfQ"), std::string("{\"a\":1}"));
  // In order: padding, a character of the standard alphabet, a lone character holding only six
  // bits, and a final R whose unused low bits are not zero, where Q would be valid.
  for (const char* bad : {"eyJhIjoxfQ==", "ey+h", "e", "eyJhIjoxfR"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64url_decode(bad));
  }
}

// The "h" and "s" parts are not real, so expiry is read without checking header or signature.
std::string jwt(std::string_view payload) { return "h." + base64url_encode(payload) + ".s"; }

TEST(Jwt, ExpiryClaim) {
  struct Case {
    std::string token;
    std::optional<std::int64_t> exp;
  };
  // Only a JSON integer that fits in 64 signed bits counts. 1e3 is refused although it is whole,
  // and 9223372036854775808 is one past the maximum.
  const Case cases[] = {
      {jwt("{\"exp\":1700000000}"), 1700000000},
      {jwt("{\"exp\":-5}"), -5},
      {jwt("{\"exp\":1.5}"), std::nullopt},
      {jwt("{\"exp\":1e3}"), std::nullopt},
      {jwt("{\"exp\":9223372036854775808}"), std::nullopt},
      {jwt("{\"exp\":\"5\"}"), std::nullopt},
      {jwt("[1]"), std::nullopt},
      {jwt("not json"), std::nullopt},
      {"h." + base64url_encode("{\"exp\":1}"), std::nullopt},               // two parts
      {jwt("{\"exp\":1}") + ".x", std::nullopt},                            // four parts
      {"h." + base64url_encode("{\"exp\":12}") + "=.s", std::nullopt},       // padded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(jwt_expiry_claim(c.token), c.exp);
  }
}

TEST(Endpoints, HttpsOrLoopbackOnly) {
  // Plain http is accepted only when the host is the local machine.
  for (const char* ok : {"https://id.example/token", "http://127.0.0.1:9/t", "http://localhost:9/t", "http://[::1]:9/t"})
    EXPECT_TRUE(check_endpoint(ok)) << ok;
  for (const char* bad : {"http://id.example/token", "ftp://127.0.0.1/t", "file:///etc/passwd", "not a url", ""})
    EXPECT_FALSE(check_endpoint(bad)) << bad;
}

TEST(Status, ReasonPhrases) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(400), "400 Bad Request");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace quorvane::auth
