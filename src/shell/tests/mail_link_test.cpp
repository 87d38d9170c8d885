/*
 * Each case gives a link and the exact text mail_link_to_open must return for it. A mailto link is
 * taken apart and rebuilt: the address and the fields subject, body, cc and bcc are kept in their
 * order, and other fields are dropped. Links with another scheme come back unchanged.
 */
#include "shell/mail_link.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::shell {
namespace {

// Field names are decoded and lowercased before they are compared, so %41TTACH is dropped as
// attach and %62ody is kept as body. Values are decoded and encoded again: a lone % becomes %25,
// while %26 stays %26 and so cannot start a new field.
TEST(MailLink, KeepsOnlyTheAddressAndTheMessageText) {
  struct Case {
    const char* name;
    // A std::string, because two of the links contain a NUL byte. Those are built with explicit
    // lengths, 20 and 30, as construction from a plain literal would stop at the NUL.
    std::string uri;
    std::string opened;
  };
  const Case cases[] = {
      {"a plain address", "mailto:ana@example.com", "mailto:ana@example.com"},
      {"the four fields stay, in order",
       "mailto:ana@example.com?subject=Hi&body=Text&cc=b@x&bcc=c@x",
       "mailto:ana@example.com?subject=Hi&body=Text&cc=b@x&bcc=c@x"},
      {"several addresses", "mailto:a@x,b@y", "mailto:a@x,b@y"},
      {"the scheme in any case", "MailTo:ana@x?Subject=Hi", "mailto:ana@x?subject=Hi"},
      {"attach dropped", "mailto:ana@x?attach=/etc/passwd&subject=Hi", "mailto:ana@x?subject=Hi"},
      {"attach after the text", "mailto:ana@x?body=Hi&attach=%2Fhome%2Fu%2F.ssh%2Fid_rsa",
       "mailto:ana@x?body=Hi"},
      {"attachment, from, to and unknown names",
       "mailto:ana@x?attachment=a&from=boss@x&to=eve@x&x-y=1", "mailto:ana@x"},
      {"names in any case", "mailto:ana@x?ATTACH=a&BoDy=b", "mailto:ana@x?body=b"},
      {"a percent-encoded name", "mailto:ana@x?%61ttach=/etc/passwd&%62ody=b",
       "mailto:ana@x?body=b"},
      {"a percent-encoded upper-case name", "mailto:ana@x?%41TTACH=/etc/passwd", "mailto:ana@x"},
      {"a second question mark is a separator", "mailto:ana@x?subject=Hi?attach=/etc/passwd",
       "mailto:ana@x?subject=Hi"},
      {"only question marks", "mailto:ana@x??attach=a??body=b", "mailto:ana@x?body=b"},
      {"a field hidden in the value", "mailto:ana@x?body=a%26attach%3D%2Fetc%2Fpasswd",
       "mailto:ana@x?body=a%26attach%3D%2Fetc%2Fpasswd"},
      {"a semicolon in a value is text", "mailto:ana@x?subject=a;attach=/etc/passwd",
       "mailto:ana@x?subject=a%3Battach%3D%2Fetc%2Fpasswd"},
      {"a field in the address part", "mailto:ana@x&attach=/etc/passwd",
       "mailto:ana@x%26attach%3D%2Fetc%2Fpasswd"},
      {"an escaped question mark in the address", "mailto:ana@x%3Fattach=a",
       "mailto:ana@x%3Fattach%3Da"},
      {"the fragment dropped", "mailto:ana@x?subject=Hi#&attach=a", "mailto:ana@x?subject=Hi"},
      {"a malformed escape in a name", "mailto:ana@x?att%ZZach=a&%=b&subject=Hi",
       "mailto:ana@x?subject=Hi"},
      {"a malformed escape in a value is its text", "mailto:ana@x?subject=100%",
       "mailto:ana@x?subject=100%25"},
      {"a name with an escaped NUL byte", "mailto:ana@x?body%00=b", "mailto:ana@x"},
      {"a name with a NUL byte", std::string("mailto:ana@x?body\0=b", 20), "mailto:ana@x"},
      {"a NUL byte ends a value", std::string("mailto:ana@x?body=a\0b&attach=c", 30),
       "mailto:ana@x?body=a"},
      {"shell-like text stays text", "mailto:ana@x?subject=$(touch P)&body=x;touch P`id`",
       "mailto:ana@x?subject=%24%28touch%20P%29&body=x%3Btouch%20P%60id%60"},
      {"UTF-8 and bytes that are not", "mailto:ana@x?subject=%C3%A9\xff",
       "mailto:ana@x?subject=%C3%A9%FF"},
      {"a name without a value", "mailto:ana@x?attach&body", "mailto:ana@x?body="},
      {"no address, fields only", "mailto:?to=eve@x&attach=a&subject=Hi", "mailto:?subject=Hi"},
      {"other schemes untouched", "https://x.example/?attach=a", "https://x.example/?attach=a"},
      {"a scheme that only starts alike", "mailtox:a?attach=b", "mailtox:a?attach=b"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as the links themselves can hold unprintable bytes.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mail_link_to_open(c.uri), c.opened);
  }
}

// A field name repeated thousands of times is read in one pass.
TEST(MailLink, ManyFields) {
  // Builds a link of about 900 kB with 100,000 fields to drop and one to keep, at the very end. No
  // time is asserted; work that grew with the square of the field count would show as a very slow
  // run.
  std::string uri = "mailto:a@x?";
  for (int i = 0; i < 100000; ++i) uri += "attach=a&";
  uri += "body=b";
  EXPECT_EQ(mail_link_to_open(uri), "mailto:a@x?body=b");
}

}  // namespace
}  // namespace quorvane::shell
