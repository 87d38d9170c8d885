#pragma once
// UTF-8 checks shared by every place that turns bytes into text. Invalid
// input is never rejected: each broken sequence becomes one U+FFFD (the
// "maximal subpart" rule that lossy decoders follow).

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::runtime {

// At s[i]: the length of the valid UTF-8 sequence starting there, or, as a
// negative number, the length of the broken prefix to replace by one U+FFFD.
int utf8_sequence(std::string_view s, std::size_t i);

// `bytes` as valid UTF-8, broken sequences replaced.
std::string lossy_utf8(std::string_view bytes);

// Whether `bytes` is valid UTF-8 as it stands (lossy_utf8 would keep it).
bool is_utf8(std::string_view bytes);

// Unicode White_Space characters trimmed from both ends; bytes that are not
// valid UTF-8 count as text, never as space.
std::string_view trim_white_space(std::string_view s);

// The length in bytes of the White_Space character at s[i], 0 when none
// stands there.
std::size_t white_space_at(std::string_view s, std::size_t i);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace quorvane::runtime
