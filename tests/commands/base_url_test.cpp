#include "commands/base_url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::commands {
namespace {

TEST(BaseUrl, VerdictsOfTheChecker) {
  struct Case {
    const char* url;
    const char* verdict;  // empty: accepted
  } cases[] = {
      {"https://api.example.com/v1/", ""},
      {"http://127.0.0.1:11434/v1", ""},
      {"http://localhost:8080", ""},
      {"HTTPS://API.EXAMPLE.COM", ""},
      {"http://user:pass@host:1/", ""},
      {"http://[::1]:8000/", ""},
      {"http://[2001:db8::1]/", ""},
      {"http://[::ffff:192.168.0.1]/", ""},
      {"http://host:/", ""},         // empty port is no port
      {"http:host", ""},             // slashes are optional for special schemes
      {"  https://h/  ", ""},        // outer blanks are dropped
      {"https://h\t.example/", ""},  // so are tabs inside
      {"http://0x7f.1/", ""},        // numeric hosts in any base
      {"http://b\u00fccher.example/", ""},
      {"localhost:8080", ""},  // scheme "localhost", as browsers read it
      {"mailto:someone@example.com", ""},
      {"custom://", ""},
      {"file:///tmp/x", ""},
      {"api.example.com", "relative URL without a base"},
      {"/v1/chat", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1http://h/", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://:443/", "empty host"},
      {"http://user@/", "empty host"},
      {"custom://:80", "empty host"},
      {"http://h:99999/", "invalid port number"},
      {"http://h:65536", "invalid port number"},
      {"http://h:8o/", "invalid port number"},
      {"http://h:-1/", "invalid port number"},
      {"custom://h:x", "invalid port number"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://1.2.3.09/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1.2.3.256]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://ex%2Fample.com/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"custom://a b/", "invalid domain character"},
      {"file://a:1/", "invalid domain character"},
      // Hosts go through IDNA: mapped, checked, and refused as browsers refuse them.
      {"http://B\u00dcCHER.example/", ""},
      {"http://xn--bcher-kva.example/", ""},
      {"http://a.b.c.xn--pokxncvks", "invalid international domain name"},
      {"https://%EF%BF%BD", "invalid international domain name"},
      {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", ""},  // full-width 127
      {"http://\xef\xbc\x92\xef\xbc\x95\xef\xbc\x96.0.0.1/", "invalid IPv4 address"},
      {"http://a\u200db.example/", "invalid international domain name"},  // joiner out of context
      {"http://-ab--c-.example/", ""},  // hyphens are not checked
      {"http://a..b/", ""},            // nor empty labels
      {"http://\xc2\xad/", "empty host"},  // a soft hyphen alone maps to nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = check_absolute_url(c.url);
    if (std::string(c.verdict).empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.verdict);
    }
  }
}

}  // namespace
}  // namespace quorvane::commands
