#pragma once
// The command line as a shell's line editor left it on the screen.
//
// Line editors draw the line being typed with cursor moves, overwrites,
// erasures and redraws, and the terminal wraps it at the pane's width, so
// the bytes they print are not the command. This runs them through a small
// grid of `cols` columns that starts with the prompt's last line on it, and
// reads back what stands from the end of the prompt on: wrapped rows joined,
// rows ended by a line feed separated by one, trailing blanks removed, no
// escape sequences and no control characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::pty {

// `prompt`: what the prompt printed on its last line before the input
// began; `echo`: what the editor printed from then on until the command
// ran. Invalid UTF-8 becomes U+FFFD. Pure.
[[nodiscard]] std::string echoed_line(std::string_view prompt, std::string_view echo, std::uint16_t cols);

}  // namespace quorvane::pty
