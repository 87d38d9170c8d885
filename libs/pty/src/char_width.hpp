#pragma once
// Columns a code point takes on a terminal screen: 0 for combining marks and
// other zero-width characters, 2 for East Asian wide and full-width
// characters and emoji, 1 otherwise. Independent of the process's locale.

#include <cstdint>

namespace quorvane::pty {

[[nodiscard]] int char_width(std::uint32_t cp);

}  // namespace quorvane::pty
