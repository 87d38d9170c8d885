#pragma once
// The time the workspace rows keep: whole seconds since the Unix epoch.

#include <chrono>
#include <cstdint>

namespace quorvane::commands::detail {

inline std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quorvane::commands::detail
