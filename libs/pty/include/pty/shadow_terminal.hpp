#pragma once
// A session's shadow terminal: the shell's raw output run through a terminal
// emulator core into a grid of characters, so the native side knows what the
// screen shows, plus a flag that goes up once the output has set a window
// title (OSC 0 or OSC 2), which is how a session learns its shell is ready.
//
// The emulator core is our own (an xterm-style parser, cursor, scroll region,
// modes, alternate screen and a grid of characters with their combining
// marks, colours, text attributes and hyperlinks); it follows the emulator
// the interface draws with (xterm.js with Unicode 11 widths), which
// tests/xterm checks. Its state can be written out as bytes that bring
// that emulator to the same screen (catch_up), for an interface that fell
// behind the output.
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
  // Changes the grid size (clamped as above) as the interface's emulator
  // does: on the main screen, lines that wrapped are joined and wrapped
  // again at the new width, with the rows kept above the screen (but the
  // line under the cursor, which is cut or padded); the alternate screen is
  // cut or padded. The cursor's row stays on the screen.
  void resize(std::uint16_t cols, std::uint16_t rows);
  // How many rows scrolled off the main screen are kept for a resize to
  // rewrap, as the interface keeps them in its scrollback (1000 at first);
  // the oldest go first.
  void keep_scrollback(std::size_t rows);
  // The rows kept above the screen: 0 on the alternate screen, which has none.
  [[nodiscard]] std::size_t scrollback_rows() const;
  // Whether a window title has been set since creation; never cleared.
  [[nodiscard]] bool title_seen() const;

  [[nodiscard]] PtySize size() const;
  // The text of screen row `row` (0 at the top; -1 the last row kept above
  // it, down to -scrollback_rows()) as UTF-8, trailing blanks removed; ""
  // for a row outside these.
  [[nodiscard]] std::string row_text(int row) const;
  struct Cursor {
    int row = 0;
    int col = 0;
  };
  [[nodiscard]] Cursor cursor() const;
  // One cell of the screen: its text as UTF-8 (a blank cell is " ") and its
  // width, 2 for a wide character and 0 for the column it covers; a blank
  // of width 1 for a cell outside the screen. Rows as for row_text.
  // Colours are 0 for the default, else a mode in the top byte (1: one of
  // the 16 colours, 2: of the 256, 3: 0xRRGGBB below).
  struct CellView {
    std::string text;
    int width = 1;
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    std::uint32_t underline_color = 0;
    // Bits: 1 bold, 2 dim, 4 italic, 8 blink, 16 inverse, 32 invisible,
    // 64 strikethrough, 128 overline.
    int flags = 0;
    int underline = 0;  // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
    std::string link;   // the hyperlink's address, "" for none
  };
  [[nodiscard]] CellView cell(int row, int col) const;
  [[nodiscard]] bool alternate_screen() const;
  // Whether screen row `row` continues the row above it (the text wrapped).
  [[nodiscard]] bool wrapped(int row) const;

  struct Modes {
    bool app_cursor = false;
    bool app_keypad = false;
    bool bracketed_paste = false;
    bool insert = false;
    bool origin = false;
    bool autowrap = true;
    bool reverse_wrap = false;
    bool send_focus = false;
    bool cursor_hidden = false;
    int mouse = 0;           // 0, or the mode that set it: 9, 1000, 1002, 1003
    int mouse_encoding = 0;  // 0, 1006 or 1016
    int scroll_top = 0;      // the scroll region's rows, inclusive
    int scroll_bottom = 0;
  };
  [[nodiscard]] Modes modes() const;

  // From now on keeps the rows that scroll off the top of the main screen,
  // at most `limit` of them (the oldest go first); 0 stops and forgets them.
  void hold_scrolled_rows(std::size_t limit);
  [[nodiscard]] std::size_t held_rows() const;
  // Bytes that bring the interface's emulator, whatever state its parser,
  // screen and modes are in, to this terminal's: the held rows into its
  // scrollback, then the screen, cursor, pen and modes. Its scrollback from
  // before stays.
  [[nodiscard]] std::string catch_up() const;
  // No escape sequence or UTF-8 character is half read: a catch-up taken
  // now and the bytes after it make a whole stream.
  [[nodiscard]] bool at_rest() const;
  // Heap bytes held, roughly.
  [[nodiscard]] std::size_t memory_bytes() const;

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace quorvane::pty
