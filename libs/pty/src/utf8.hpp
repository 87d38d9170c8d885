#pragma once
// UTF-8 checks for text taken from shell output.

#include <string>
#include <string_view>

namespace quorvane::pty {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, no
// code point above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `bytes` with every maximal invalid subsequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace quorvane::pty
