#pragma once
// What a mail address from a page or a program's output may hand the mail
// program: the address and a message's text, never a file to attach or a
// sender to pose as.

#include <string>
#include <string_view>

namespace quorvane::shell {

// A "mailto:" address (scheme in any case) rewritten to its address part and
// only its subject, body, cc and bcc fields, in their order. Field names are
// read percent-decoded and in any case; a "?" is a separator like "&"; the
// fragment is dropped. The address and each kept value are decoded and
// written anew with every byte but letters, digits and "-._~@," escaped, so
// nothing in them reads as another field. Any other address is returned as
// it is. Pure.
[[nodiscard]] std::string mail_link_to_open(std::string_view uri);

}  // namespace quorvane::shell
