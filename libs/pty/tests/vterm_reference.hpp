#pragma once
// Test-only: the shadow terminal as first built on libvterm (its state layer
// under our grid), kept as the reference the emulator core is compared with.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pty/pty.hpp"

namespace quorvane::pty {

class VtermReference {
 public:
  // Sizes are clamped to at least 1 by 1.
  VtermReference(std::uint16_t cols, std::uint16_t rows);
  ~VtermReference();
  VtermReference(const VtermReference&) = delete;
  VtermReference& operator=(const VtermReference&) = delete;

  // Runs output bytes through the parser into the grid. A sequence split
  // across calls is completed by the next call. Never fails.
  void feed(std::span<const std::uint8_t> bytes);
  void feed(std::string_view bytes);
  // Changes the grid size (clamped to at least 1 by 1), keeping the text at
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
  [[nodiscard]] bool alternate_screen() const;

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

}  // namespace quorvane::pty
