#pragma once
// A session's shadow terminal: the shell's raw output run through a terminal
// emulator core into a grid of characters, so the native side knows what the
// screen shows, plus a flag that goes up once the output has set a window
// title (OSC 0 or OSC 2), which is how a session learns its shell is ready.
//
// The emulator core is our own (an xterm-style parser, cursor, scroll region,
// modes, alternate screen and a grid of characters with their combining
// marks, without attributes); it follows the emulator the interface draws
// with (xterm.js with Unicode 11 widths), which tests/xterm checks.
// libvterm, which it replaced, could not keep up with a pseudo-terminal. The
// grid is a table of row indices over fixed row storage, so a scroll moves
// indices, not cells. Not thread-safe: one owner feeds it under its own lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pty/pty.hpp"

namespace quorvane::pty {

class ShadowTerminal {
 public:
  // Sizes are clamped to 1 to 4096 in each dimension.
  ShadowTerminal(std::uint16_t cols, std::uint16_t rows);
  ~ShadowTerminal();
  ShadowTerminal(const ShadowTerminal&) = delete;
  ShadowTerminal& operator=(const ShadowTerminal&) = delete;
  // A moved-from terminal may only be assigned to or destroyed.
  ShadowTerminal(ShadowTerminal&&) noexcept;
  ShadowTerminal& operator=(ShadowTerminal&&) noexcept;

  // Runs output bytes through the parser into the grid. A sequence split
  // across calls is completed by the next call. Never fails.
  void feed(std::span<const std::uint8_t> bytes);
  void feed(std::string_view bytes);
  // Changes the grid size (clamped as above), keeping the text at
  // the top left and the cursor's row on the screen.
  void resize(std::uint16_t cols, std::uint16_t rows);
  // Whether a window title has been set since creation; never cleared.
  [[nodiscard]] bool title_seen() const;

  [[nodiscard]] PtySize size() const;
  // The text of screen row `row` (0 at the top) as UTF-8, trailing blanks
  // removed; "" for a row outside the screen.
  [[nodiscard]] std::string row_text(int row) const;
  struct Cursor {
    int row = 0;
    int col = 0;
  };
  [[nodiscard]] Cursor cursor() const;
  // One cell of the screen: its text as UTF-8 (a blank cell is " ") and its
  // width, 2 for a wide character and 0 for the column it covers; a blank
  // of width 1 for a cell outside the screen.
  struct CellView {
    std::string text;
    int width = 1;
  };
  [[nodiscard]] CellView cell(int row, int col) const;
  [[nodiscard]] bool alternate_screen() const;

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace quorvane::pty
