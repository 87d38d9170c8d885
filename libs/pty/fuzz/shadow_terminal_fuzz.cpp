// The shadow terminal on arbitrary output, with resizes mixed in: no input
// may take the cursor off the grid or the grid out of its bounds (the
// sanitizers catch any access outside it).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pty/shadow_terminal.hpp"

using quorvane::pty::ShadowTerminal;

// A parser that stops consuming input hangs instead of crashing; report an
// input as a hang after 5 s rather than libFuzzer's default 20 minutes.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static char timeout[] = "-timeout=5";
  args.insert(args.begin() + 1, timeout);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  ShadowTerminal terminal(1 + data[0] % 40, 1 + data[1] % 12);
  // Few enough rows kept that rewrapping them trims the oldest.
  terminal.keep_scrollback(data[1] % 64);
  std::span<const std::uint8_t> rest(data + 2, size - 2);
  while (!rest.empty()) {
    // A 0xFF byte followed by two bytes resizes; everything else is output.
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != 0xFF) ++n;
    terminal.feed(rest.first(n));
    rest = rest.subspan(n);
    if (rest.size() >= 3) {
      terminal.resize(rest[1] % 50, rest[2] % 15);
      rest = rest.subspan(3);
    } else {
      rest = {};
    }
    const auto cursor = terminal.cursor();
    const auto grid = terminal.size();
    if (cursor.row < 0 || cursor.row >= grid.rows || cursor.col < 0 || cursor.col >= grid.cols) {
      std::abort();
    }
    for (int r = -static_cast<int>(terminal.scrollback_rows()); r < grid.rows; ++r)
      (void)terminal.row_text(r);
  }
  return 0;
}
