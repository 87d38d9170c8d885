#pragma once
// Random identifiers for rows and sessions.

#include <string>

namespace quorvane::runtime {

// A random UUID version 4 in its 36-character hyphenated lower-case form,
// from the system's random source (blocks only until that source is seeded).
[[nodiscard]] std::string new_uuid_v4();

}  // namespace quorvane::runtime
