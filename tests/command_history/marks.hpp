#pragma once
// A shell-integration mark (OSC 133) as a shell writes it.

#include <string>
#include <string_view>

namespace quorvane::command_history {

inline std::string mark(std::string_view payload, std::string_view end = "\x07") {
  return "\x1b]133;" + std::string(payload) + std::string(end);
}

}  // namespace quorvane::command_history
