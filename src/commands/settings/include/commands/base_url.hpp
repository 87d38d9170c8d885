#pragma once
// A check that a text is an absolute URL, by the rules browsers use to parse
// URLs. It only judges: nothing is normalised or kept. The verdicts are the
// short texts users of those parsers know ("relative URL without a base",
// "empty host", "invalid port number", "invalid IPv4 address", "invalid IPv6
// address", "invalid domain character").

#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::commands {

// Succeeds when `text` parses as an absolute URL; fails with the verdict.
// Hosts outside ASCII are accepted when they are valid UTF-8 and hold no
// forbidden character (no international-name mapping is applied).
Result<void> check_absolute_url(std::string_view text);

}  // namespace quorvane::commands
