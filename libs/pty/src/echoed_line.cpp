/*
 * Replays a prompt and the terminal's echo of a command on a small in-memory grid, then reads back
 * the text that remains after the cursor moves and erasures of line editing. The prompt goes
 * first, because the column where it ends decides where the echo wraps. Each feed splits its bytes
 * into control bytes, escape sequences and characters, which share one cursor and a pending-wrap
 * flag. Reading back joins rows that the wrap continued and puts a newline between the others.
 */
#include "pty/echoed_line.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "char_width.hpp"
#include "utf8.hpp"

namespace quorvane::pty {
namespace {

// A command line spans a handful of rows; this bounds what a runaway echo
// can make the grid hold.
constexpr int kMaxRows = 256;

struct Cell {
  std::string text;         // empty: blank
  bool right_half = false;  // the second column of a wide character
};

// Cells exist only up to the rightmost column written, so a row may be shorter than the screen.
struct Row {
  std::vector<Cell> cells;
  bool wrapped = false;  // continued from the row above by the terminal's wrap
};

class Grid {
 public:
  // At least one column keeps the clamp in set_col valid, and the first row gives current()
  // something to return from the start.
  explicit Grid(int cols) : cols_(std::max(cols, 1)) { rows_.emplace_back(); }

  // Cursor and cells carry over between calls, but an escape sequence cut off at the end of the
  // text is not resumed by the next call.
  void feed(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b == 0x1b) {
        i = escape(text, i + 1);
      } else if (b < 0x20 || b == 0x7f) {
        control(b);
        ++i;
      } else {
        i = character(text, i);
      }
    }
  }

  // Where the next character goes: after a full row, the next row's start.
  [[nodiscard]] int row() const { return pending_wrap_ ? row_ + 1 : row_; }
  [[nodiscard]] int col() const { return pending_wrap_ ? 0 : col_; }

  // The text from (row, col) on. Blanks end a line only where the next row
  // is not its continuation: a blank in the last column of a wrapped row is
  // a blank of the command.
  [[nodiscard]] std::string text_from(int row, int col) const {
    std::string out;
    // With a pending wrap the start row may not exist yet; if nothing was echoed, the loop is
    // skipped and the result is empty.
    for (int r = row; r < static_cast<int>(rows_.size()); ++r) {
      const auto at = static_cast<std::size_t>(r);
      if (r > row && !rows_[at].wrapped) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out.push_back('\n');
      }
      // A typed space is a cell holding " " and survives the trim below; only cells with empty
      // text are cut.
      const auto& cells = rows_[at].cells;
      // Columns never written past the row's text are not blanks typed.
      std::size_t end = cells.size();
      while (end > 0 && cells[end - 1].text.empty()) --end;
      for (std::size_t c = r == row ? static_cast<std::size_t>(col) : 0; c < end; ++c) {
        if (cells[c].right_half) continue;
        if (cells[c].text.empty()) {
          out.push_back(' ');
        } else {
          out += cells[c].text;
        }
      }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  // The mask keeps the lead byte's payload bits. For C3 A9, n is 2, C3 & 1F gives 3, and (3 << 6)
  // | 29 gives E9.
  static std::uint32_t first_code_point(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return b0;
    const int n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    std::uint32_t cp = b0 & (0x7F >> n);
    for (int k = 1; k < n && k < static_cast<int>(s.size()); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[static_cast<std::size_t>(k)]) & 0x3F);
    return cp;
  }

  Row& current() { return rows_[static_cast<std::size_t>(row_)]; }

  // Growing the row may move its cells, so a returned reference holds only until the next call.
  Cell& cell(int c) {
    auto& cells = current().cells;
    if (static_cast<int>(cells.size()) <= c) cells.resize(static_cast<std::size_t>(c) + 1);
    return cells[static_cast<std::size_t>(c)];
  }

  // Rows are added before row_ changes, so row_ stays a valid index. A plain move into a wrapped
  // row leaves its flag set, as an editor moving up and down does not break the line.
  void move_to_row(int r, bool wrapped) {
    r = std::clamp(r, 0, kMaxRows - 1);
    while (static_cast<int>(rows_.size()) <= r) rows_.emplace_back();
    row_ = r;
    if (wrapped) current().wrapped = true;
  }

  // Dropping the pending wrap keeps the cursor on the full row: after 80 characters in 80 columns,
  // a carriage return goes to column 0 of that same row.
  void set_col(int c) {
    col_ = std::clamp(c, 0, cols_ - 1);
    pending_wrap_ = false;
  }

  void control(unsigned char b) {
    switch (b) {
      case '\r':
        set_col(0);
        break;
      case '\n':
        // The column stays as it is; returning to column 0 takes a separate carriage return.
        move_to_row(row_ + 1, false);
        pending_wrap_ = false;
        break;
      case '\b':
        set_col(col_ - 1);
        break;
      case '\t':
        // Next multiple of 8: column 3 goes to 8, column 8 to 16, limited to the last column.
        set_col((col_ / 8 + 1) * 8);
        break;
      default:
        break;  // bells and the rest move nothing
    }
  }

  std::size_t character(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t n = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    const std::string_view ch = text.substr(i, n);
    const int width = char_width(first_code_point(ch));
    if (width == 0) {
      // A combining mark joins the character before it.
      if (col_ > 0 || pending_wrap_) cell(pending_wrap_ ? col_ : col_ - 1).text.append(ch);
      return i + n;
    }
    // In 80 columns, a wide character at column 79 needs 81, so it starts the next row and leaves
    // column 79 unwritten.
    if (pending_wrap_ || col_ + width > cols_) {
      move_to_row(row_ + 1, true);
      col_ = 0;
      pending_wrap_ = false;
    }
    cell(col_) = Cell{std::string(ch), false};
    if (width == 2) cell(col_ + 1) = Cell{{}, true};
    // The wrap waits for another character, so a line that exactly fills the row followed by a
    // line feed moves down one row, not two.
    if (col_ + width >= cols_) {
      col_ = cols_ - 1;
      pending_wrap_ = true;
    } else {
      col_ += width;
    }
    return i + n;
  }

  // After ESC: skips strings and two-byte sequences, applies the CSI moves
  // and erasures a line editor uses. Returns the index after the sequence.
  std::size_t escape(std::string_view text, std::size_t i) {
    if (i >= text.size()) return i;
    const char kind = text[i];
    if (kind == '[') return csi(text, i + 1);
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
      for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == '\a' && kind == ']') return j + 1;
        if (text[j] == 0x1b && j + 1 < text.size() && text[j + 1] == '\\') return j + 2;
      }
      // An unterminated string takes the rest of the text, so its contents are never drawn.
      return text.size();
    }
    // Intermediate bytes, then one final byte (ESC ( B, ESC =, ESC 7 ...).
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2f) ++i;
    return std::min(i + 1, text.size());
  }

  std::size_t csi(std::string_view text, std::size_t i) {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x3f) ++i;
    if (i >= text.size()) return i;
    const char final = text[i];
    const std::string_view params = text.substr(start, i - start);
    // ESC [ ?25h stops here, since '?' sorts after ';'.
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return i + 1;  // private modes
    int arg[2] = {0, 0};
    std::size_t k = 0;
    for (std::size_t p = 0; p < params.size() && k < 2; ++k) {
      const std::size_t end = std::min(params.find(';', p), params.size());
      // An omitted number leaves its 0 in place.
      std::from_chars(params.data() + p, params.data() + end, arg[k]);
      p = end + 1;
    }
    // Moves treat 0 or no number as 1; K and J read arg[0] itself, where 0 is a mode of its own.
    const int n = std::max(arg[0], 1);
    switch (final) {
      case 'A':
        move_to_row(row_ - n, false);
        pending_wrap_ = false;
        break;
      case 'B':
        move_to_row(row_ + n, false);
        pending_wrap_ = false;
        break;
      case 'C':
        set_col(col_ + n);
        break;
      case 'D':
        set_col(col_ - n);
        break;
      case 'G':
        // The sequence counts columns from 1: ESC [ 5G goes to column 4.
        set_col(n - 1);
        break;
      case 'E':
        move_to_row(row_ + n, false);
        set_col(0);
        break;
      case 'F':
        move_to_row(row_ - n, false);
        set_col(0);
        break;
      case 'K':
        erase_in_row(arg[0]);
        break;
      case 'J':
        erase_in_row(arg[0] == 1 ? 1 : arg[0] == 2 ? 2 : 0);
        // Rows below the cursor go, and row_ stays valid as the last one.
        if (arg[0] != 1) rows_.resize(static_cast<std::size_t>(row_) + 1);
        break;
      case 'P': {
        auto& cells = current().cells;
        if (static_cast<std::size_t>(col_) < cells.size())
          cells.erase(cells.begin() + col_,
                      cells.begin() +
                          std::min<std::size_t>(cells.size(), static_cast<std::size_t>(col_ + n)));
        break;
      }
      case '@': {
        auto& cells = current().cells;
        if (static_cast<std::size_t>(col_) < cells.size()) {
          cells.insert(cells.begin() + col_, static_cast<std::size_t>(n), Cell{});
          // Cells pushed past the right edge are lost, not wrapped.
          if (static_cast<int>(cells.size()) > cols_) cells.resize(static_cast<std::size_t>(cols_));
        }
        break;
      }
      case 'X':
        for (int c = col_; c < col_ + n && c < static_cast<int>(current().cells.size()); ++c)
          current().cells[static_cast<std::size_t>(c)] = Cell{};
        break;
      default:
        break;  // colours and the rest draw nothing
    }
    return i + 1;
  }

  // Mode 0 shortens the row, while mode 1 blanks cells in place so that those after the cursor
  // keep their columns.
  void erase_in_row(int mode) {
    auto& cells = current().cells;
    if (mode == 0) {
      if (static_cast<std::size_t>(col_) < cells.size())
        cells.resize(static_cast<std::size_t>(col_));
    } else if (mode == 1) {
      for (int c = 0; c <= col_ && c < static_cast<int>(cells.size()); ++c)
        cells[static_cast<std::size_t>(c)] = Cell{};
    } else {
      cells.clear();
    }
  }

  int cols_;
  std::vector<Row> rows_;
  int row_ = 0;
  int col_ = 0;
  // Set while the cursor rests on the last column of a full row.
  bool pending_wrap_ = false;
};

}  // namespace

// The start must be read before the echo moves the cursor. Prompt "$ " ends at row 0, column 2;
// echo "ls\r\n" then yields "ls", its trailing newline trimmed.
std::string echoed_line(std::string_view prompt, std::string_view echo, std::uint16_t cols) {
  Grid grid(cols);
  grid.feed(utf8_lossy(prompt));
  const int row = grid.row();
  const int col = grid.col();
  grid.feed(utf8_lossy(echo));
  return grid.text_from(row, col);
}

}  // namespace quorvane::pty
