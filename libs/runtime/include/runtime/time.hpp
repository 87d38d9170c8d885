#pragma once
// RFC 3339 texts in UTC, the one form in which the program writes times.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::runtime {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

enum class UtcSuffix { kZ, kOffset };  // "Z" or "+00:00"

// 2025-03-04T05:06:07.250Z: the fraction only when there are nanoseconds,
// as 3, 6 or 9 digits, whichever is the shortest exact form.
std::string format_rfc3339(UtcTime t, UtcSuffix suffix = UtcSuffix::kZ);

// Reads an RFC 3339 text with any offset; nullopt when it is not one.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

inline UtcTime utc_now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace quorvane::runtime
