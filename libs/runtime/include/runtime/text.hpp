#pragma once
// Small text helpers shared across components.

#include <cstddef>
#include <string_view>

namespace quorvane::runtime {

inline constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// ASCII white space trimmed from the end.
inline constexpr std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII white space trimmed from both ends.
inline constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

// Where `first` followed by `second` begins in `text` at or after `from`, or
// npos. Looks at both bytes at once, 16 places a step: terminal output is
// full of ESC, and a search for ESC that then checks the byte after it
// stops at every colour change.
[[nodiscard]] std::size_t find_pair(std::string_view text, char first, char second,
                                    std::size_t from = 0);

// Where the first `first` or `second` is in `text` at or after `from`, or
// npos; 16 places a step.
[[nodiscard]] std::size_t find_either(std::string_view text, char first, char second,
                                      std::size_t from = 0);

}  // namespace quorvane::runtime
