#include "pty/shadow_terminal.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "char_width.hpp"

namespace quorvane::pty {
namespace {

constexpr std::uint32_t kBlank = ' ';
// Parameters kept per control sequence; later ones are ignored. Values are
// capped so arithmetic on them cannot overflow.
constexpr std::size_t kMaxParams = 16;
constexpr int kMaxParamValue = 65535;
constexpr int kTabWidth = 8;

// Combining code points kept on one cell; more are dropped.
constexpr std::size_t kMaxCombining = 16;

struct Cell {
  std::uint32_t ch = kBlank;    // 0 for the right half of a wide character
  std::uint8_t width = 1;       // 0 for the right half of a wide character
  std::uint32_t combining = 0;  // 1 + index into Grid::combining, or 0
};

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// DEC special graphics (ESC ( 0) for 0x60 to 0x7E: the line-drawing set.
constexpr std::array<std::uint32_t, 31> kDecGraphics = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

struct SavedCursor {
  int row = 0;
  int col = 0;
  bool origin_mode = false;
  std::array<bool, 2> graphics{false, false};
  int shift = 0;
};

// Rows live in fixed storage; `lines` maps a screen row to its storage row,
// so scrolling a full-width region rotates indices and clears only the rows
// that come into view.
struct Grid {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;
  std::vector<int> lines;
  SavedCursor saved;
  // Each screen keeps its own stops, across entries and resizes; never
  // shorter than the width, and stops past it stay for a later widening.
  std::vector<bool> tabs;

  void set_default_tabs() {
    tabs.assign(static_cast<std::size_t>(cols), false);
    for (int c = 0; c < cols; c += kTabWidth) tabs[static_cast<std::size_t>(c)] = true;
  }
  // After a resize: the stops set so far stay, and default ones follow from
  // the last stop before the new margin.
  void extend_tabs() {
    if (tabs.size() < static_cast<std::size_t>(cols)) tabs.resize(static_cast<std::size_t>(cols));
    int c = cols;
    if (c >= static_cast<int>(tabs.size()) || !tabs[static_cast<std::size_t>(c)]) {
      do --c;
      while (c > 0 && !tabs[static_cast<std::size_t>(c)]);
    }
    for (; c < cols; c += kTabWidth) tabs[static_cast<std::size_t>(c)] = true;
  }
  [[nodiscard]] bool tab_at(int c) const { return tabs[static_cast<std::size_t>(c)]; }

  void reset(int new_cols, int new_rows) {
    cols = new_cols;
    rows = new_rows;
    cells.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), Cell{});
    lines.resize(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) lines[static_cast<std::size_t>(r)] = r;
    saved = {};
    combining.clear();
    combining_limit = kMinCombiningPool;
    if (tabs.size() < static_cast<std::size_t>(cols)) tabs.resize(static_cast<std::size_t>(cols));
  }

  // The combining code points after cells' own; a cell that gains one gets
  // a new entry, and unreferenced entries go when the pool doubles.
  static constexpr std::size_t kMinCombiningPool = 64;
  std::vector<std::u32string> combining;
  std::size_t combining_limit = kMinCombiningPool;

  void add_combining(Cell& cell, std::uint32_t cp) {
    std::u32string text = cell.combining != 0 ? combining[cell.combining - 1] : std::u32string();
    if (text.size() >= kMaxCombining) return;
    text.push_back(cp);
    if (combining.size() >= combining_limit) compact_combining();
    combining.push_back(std::move(text));
    cell.combining = static_cast<std::uint32_t>(combining.size());
  }
  void compact_combining() {
    std::vector<std::u32string> kept;
    for (Cell& c : cells) {
      if (c.combining == 0) continue;
      kept.push_back(std::move(combining[c.combining - 1]));
      c.combining = static_cast<std::uint32_t>(kept.size());
    }
    combining = std::move(kept);
    combining_limit = std::max(kMinCombiningPool, 2 * combining.size());
  }
  [[nodiscard]] std::string text_of(const Cell& c) const {
    std::string out;
    if (c.ch != 0) append_utf8(out, c.ch);
    if (c.combining != 0)
      for (char32_t cp : combining[c.combining - 1]) append_utf8(out, cp);
    return out;
  }
  Cell* row(int r) {
    return cells.data() + static_cast<std::size_t>(lines[static_cast<std::size_t>(r)]) *
                              static_cast<std::size_t>(cols);
  }
  const Cell* row(int r) const { return const_cast<Grid*>(this)->row(r); }

  void clear_cells(int r, int from, int to) {
    from = std::clamp(from, 0, cols);
    to = std::clamp(to, from, cols);
    std::fill(row(r) + from, row(r) + to, Cell{});
  }
  // Blanks [from, to) of row r; a wide character cut at either end goes
  // whole.
  void erase_cells(int r, int from, int to) {
    Cell* line = row(r);
    from = std::clamp(from, 0, cols);
    to = std::clamp(to, from, cols);
    if (from > 0 && line[from - 1].width == 2) line[from - 1] = Cell{};
    if (to < cols && to > 0 && line[to - 1].width == 2) line[to] = Cell{};
    std::fill(line + from, line + to, Cell{});
  }
  void clear_rows(int from, int to) {
    for (int r = std::max(from, 0); r < std::min(to, rows); ++r) clear_cells(r, 0, cols);
  }

  // Rows [top, bottom] move up by n; n blank rows come in at the bottom.
  void scroll_up(int top, int bottom, int n) {
    const int height = bottom - top + 1;
    if (height <= 0 || n <= 0) return;
    n = std::min(n, height);
    auto first = lines.begin() + top;
    std::rotate(first, first + n, first + height);
    clear_rows(bottom - n + 1, bottom + 1);
  }
  // Rows [top, bottom] move down by n; n blank rows come in at the top.
  void scroll_down(int top, int bottom, int n) {
    const int height = bottom - top + 1;
    if (height <= 0 || n <= 0) return;
    n = std::min(n, height);
    auto first = lines.begin() + top;
    std::rotate(first, first + height - n, first + height);
    clear_rows(top, top + n);
  }
};

}  // namespace

struct ShadowTerminal::Core {
  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    kOsc,
    kOscEscape,
    kString,  // DCS, SOS, PM, APC: read to their end and ignored
    kStringEscape,
  };

  Grid primary;
  Grid alternate;
  bool on_alternate = false;
  bool title_seen = false;

  // Cursor and modes.
  int row = 0;
  int col = 0;
  bool wrap_pending = false;
  bool autowrap = true;
  bool origin_mode = false;
  bool insert_mode = false;
  int top = 0;
  int bottom = 0;
  std::array<bool, 2> graphics{false, false};  // G0, G1 hold DEC graphics
  int shift = 0;                               // 0: G0 in use, 1: G1
  // Width of the character printed last while combining marks can still
  // join it; 0 once any control or sequence came after it.
  int preceding = 0;

  // Parser.
  State state = State::kGround;
  std::array<int, kMaxParams> params{};
  std::size_t param_count = 0;
  bool param_started = false;
  char leader = 0;        // private marker of a CSI: ? > < =
  char intermediate = 0;  // the first intermediate byte, 0 if none
  int osc_number = 0;     // -1 once the command is known not to be a number
  int osc_digits = 0;
  bool osc_number_done = false;
  std::uint32_t utf8_cp = 0;
  int utf8_need = 0;
  std::uint8_t utf8_lo = 0x80;
  std::uint8_t utf8_hi = 0xBF;

  Core(int cols, int rows) {
    primary.reset(cols, rows);
    alternate.cols = cols;
    reset_modes();
  }

  Grid& grid() { return on_alternate ? alternate : primary; }
  const Grid& grid() const { return on_alternate ? alternate : primary; }
  int cols() const { return grid().cols; }
  int rows() const { return grid().rows; }

  void reset_modes() {
    row = col = 0;
    wrap_pending = false;
    autowrap = true;
    origin_mode = false;
    insert_mode = false;
    top = 0;
    bottom = rows() - 1;
    graphics = {false, false};
    shift = 0;
    reset_tabs();
  }
  void reset_tabs() {
    primary.set_default_tabs();
    alternate.set_default_tabs();
  }

  // ---- cursor and screen operations ----

  void move_to(int r, int c) {
    const int min_row = origin_mode ? top : 0;
    const int max_row = origin_mode ? bottom : rows() - 1;
    row = std::clamp(r + (origin_mode ? top : 0), min_row, max_row);
    col = std::clamp(c, 0, cols() - 1);
    wrap_pending = false;
  }
  void set_col(int c) {
    col = std::clamp(c, 0, cols() - 1);
    wrap_pending = false;
  }
  void linefeed() {
    if (row == bottom) {
      grid().scroll_up(top, bottom, 1);
    } else if (row < rows() - 1) {
      ++row;
    }
  }
  void reverse_index() {
    if (row == top) {
      grid().scroll_down(top, bottom, 1);
    } else if (row > 0) {
      --row;
    }
  }
  void tab_forward(int n) {
    if (wrap_pending) return;  // at the margin a tab keeps the pending wrap
    while (n-- > 0 && col < cols() - 1) {
      ++col;
      while (col < cols() - 1 && !grid().tab_at(col)) ++col;
    }
    wrap_pending = false;
  }
  void tab_backward(int n) {
    if (wrap_pending) return;
    while (n-- > 0 && col > 0) {
      --col;
      while (col > 0 && !grid().tab_at(col)) --col;
    }
    wrap_pending = false;
  }
  // The cursor's column as the interface's emulator counts it: one past
  // the last while a wrap is pending.
  int emulator_col() const { return wrap_pending ? cols() : col; }

  // Insert and delete split no wide character: one cut at the cursor or
  // pushed to the margin goes whole.
  void insert_cells(int n) {
    Cell* line = grid().row(row);
    n = std::min(n, cols() - col);
    if (col > 0 && line[col - 1].width == 2) line[col - 1] = Cell{};
    std::copy_backward(line + col, line + cols() - n, line + cols());
    std::fill(line + col, line + col + n, Cell{});
    if (line[cols() - 1].width == 2) line[cols() - 1] = Cell{};
  }
  void delete_cells(int n) {
    Cell* line = grid().row(row);
    n = std::min(n, cols() - col);
    std::copy(line + col + n, line + cols(), line + col);
    std::fill(line + cols() - n, line + cols(), Cell{});
    if (col > 0 && line[col - 1].width == 2) line[col - 1] = Cell{};
    if (line[col].width == 0 && line[col].ch == 0) line[col] = Cell{};
  }

  void print(std::uint32_t ch) {
    if (ch >= 0x60 && ch <= 0x7E && graphics[static_cast<std::size_t>(shift)]) {
      ch = kDecGraphics[ch - 0x60];
    }
    const int width = char_width(ch);
    if (width == 0 && preceding != 0) {
      // A combining mark, variation selector or joiner joins the cell
      // before the cursor, or the wide character that cell is half of.
      const int x = emulator_col();
      Cell* line = grid().row(row);
      const int at = x > 0 && line[x - 1].width != 0 ? x - 1 : x - 2;
      if (x > 0 && at >= 0) grid().add_combining(line[at], ch);
      return;
    }
    preceding = width;
    if (width == 0) {
      // With nothing to join, it takes a column of its own, as there.
      if (wrap_pending) return;
      grid().row(row)[col] = Cell{ch, 0};
      advance(1);
      return;
    }
    if (wrap_pending && autowrap) {
      col = 0;
      linefeed();
    }
    wrap_pending = false;
    if (width == 2 && col == cols() - 1) {
      if (!autowrap || cols() < 2) return;
      grid().clear_cells(row, col, col + 1);
      col = 0;
      linefeed();
    }
    if (insert_mode) insert_cells(width);
    Cell* line = grid().row(row);
    // Overwriting half of a wide character blanks its other half.
    if (col > 0 && line[col].width == 0 && line[col - 1].width == 2) line[col - 1] = Cell{};
    line[col] = Cell{ch, static_cast<std::uint8_t>(width)};
    if (width == 2) line[col + 1] = Cell{0, 0};
    const int next = col + width;
    if (next < cols() && line[next].width == 0 && line[next].ch == 0) line[next] = Cell{};
    advance(width);
  }
  void advance(int width) {
    if (col + width >= cols()) {
      col = cols() - 1;
      wrap_pending = autowrap;
    } else {
      col += width;
    }
  }

  // Prints a run of ASCII text at once: the common case of shell output.
  const std::uint8_t* print_ascii_run(const std::uint8_t* p, const std::uint8_t* end) {
    if (insert_mode || graphics[static_cast<std::size_t>(shift)]) {
      print(*p);
      return p + 1;
    }
    while (p != end && *p >= 0x20 && *p < 0x7F) {
      if (wrap_pending) {
        // A wrap restored with the cursor while autowrap is off is dropped:
        // the text then overwrites the last column.
        if (autowrap) {
          col = 0;
          linefeed();
        }
        wrap_pending = false;
      }
      Cell* line = grid().row(row);
      if (col > 0 && line[col].width == 0 && line[col - 1].width == 2) line[col - 1] = Cell{};
      const int room = cols() - col;
      int n = 0;
      while (n < room && p + n != end && p[n] >= 0x20 && p[n] < 0x7F) {
        line[col + n] = Cell{p[n], 1};
        ++n;
      }
      const int last = col + n;
      if (last < cols() && line[last].width == 0 && line[last].ch == 0) line[last] = Cell{};
      if (n > 0) preceding = 1;
      p += n;
      if (last >= cols()) {
        col = cols() - 1;
        wrap_pending = autowrap;
        if (!autowrap) {
          // Without wrapping, the rest of the run overwrites the last column.
          while (p != end && *p >= 0x20 && *p < 0x7F) line[col] = Cell{*p++, 1};
          break;
        }
      } else {
        col = last;
      }
    }
    return p;
  }

  // Erasing starts at the emulator's column, so nothing on the line goes
  // from a pending wrap.
  void erase_display(int mode) {
    Grid& g = grid();
    if (mode == 0) {
      g.erase_cells(row, emulator_col(), cols());
      g.clear_rows(row + 1, rows());
    } else if (mode == 1) {
      g.clear_rows(0, row);
      g.erase_cells(row, 0, emulator_col() + 1);
    } else if (mode == 2) {
      g.clear_rows(0, rows());
    }
    // 3 clears only the scrollback, which is not kept here.
  }
  void erase_line(int mode) {
    if (mode == 0) grid().erase_cells(row, emulator_col(), cols());
    if (mode == 1) grid().erase_cells(row, 0, emulator_col() + 1);
    if (mode == 2) grid().erase_cells(row, 0, cols());
  }

  void save_cursor() { grid().saved = {row, col, origin_mode, graphics, shift}; }
  void restore_cursor() {
    const SavedCursor& s = grid().saved;
    row = std::clamp(s.row, 0, rows() - 1);
    col = std::clamp(s.col, 0, cols() - 1);
    // The cursor comes back on the last column, not past it.
    wrap_pending = false;
    origin_mode = s.origin_mode;
    graphics = s.graphics;
    shift = s.shift;
  }
  // 1049 also saves the cursor on the way in and restores it on the way out,
  // even when the screen does not change (as xterm does).
  void set_alternate(bool on, bool keep_cursor) {
    if (on && keep_cursor) save_cursor();
    if (on != on_alternate) {
      on_alternate = on;
      // The alternate screen starts empty every time it is entered.
      if (on) {
        alternate.reset(primary.cols, primary.rows);
        alternate.saved = primary.saved;
      }
    }
    if (!on && keep_cursor) restore_cursor();
  }

  void full_reset() {
    on_alternate = false;
    primary.reset(primary.cols, primary.rows);
    reset_modes();
  }

  // ---- parser ----

  int param(std::size_t i, int fallback) const {
    return i < param_count && params[i] != 0 ? params[i] : fallback;
  }
  int raw_param(std::size_t i) const { return i < param_count ? params[i] : 0; }

  void clear_sequence() {
    param_count = 0;
    param_started = false;
    params.fill(0);
    leader = 0;
    intermediate = 0;
  }

  void execute(std::uint8_t b) {
    preceding = 0;
    switch (b) {
      case 0x08:  // BS
        if (col > 0) --col;
        wrap_pending = false;
        break;
      case 0x09:  // HT
        tab_forward(1);
        break;
      case 0x0A:  // LF, VT, FF
      case 0x0B:
      case 0x0C:
        linefeed();
        wrap_pending = false;
        break;
      case 0x0D:  // CR
        col = 0;
        wrap_pending = false;
        break;
      case 0x0E:  // SO
        shift = 1;
        break;
      case 0x0F:  // SI
        shift = 0;
        break;
      default:
        break;
    }
  }

  void escape_dispatch(std::uint8_t final) {
    preceding = 0;
    if (intermediate == '(' || intermediate == ')') {
      graphics[intermediate == '(' ? 0 : 1] = final == '0';
      return;
    }
    if (intermediate == '#') {
      if (final == '8') {  // DECALN: fill the screen with E
        for (int r = 0; r < rows(); ++r)
          std::fill(grid().row(r), grid().row(r) + cols(), Cell{'E', 1});
      }
      return;
    }
    if (intermediate != 0) return;
    switch (final) {
      case '7':
        save_cursor();
        break;
      case '8':
        restore_cursor();
        break;
      case 'D':
        linefeed();
        wrap_pending = false;
        break;
      case 'E':
        col = 0;
        linefeed();
        wrap_pending = false;
        break;
      case 'H':
        grid().tabs[static_cast<std::size_t>(col)] = true;
        break;
      case 'M':
        reverse_index();
        wrap_pending = false;
        break;
      case 'c':
        full_reset();
        break;
      default:
        break;
    }
  }

  void set_mode(bool on) {
    for (std::size_t i = 0; i < std::max<std::size_t>(param_count, 1); ++i) {
      const int mode = raw_param(i);
      if (leader == 0) {
        if (mode == 4) insert_mode = on;
        continue;
      }
      if (leader != '?') continue;
      switch (mode) {
        case 6:
          origin_mode = on;
          move_to(0, 0);
          break;
        case 7:
          autowrap = on;
          if (!on) wrap_pending = false;
          break;
        case 47:
        case 1047:
          set_alternate(on, false);
          break;
        case 1049:
          set_alternate(on, true);
          break;
        case 1048:
          if (on)
            save_cursor();
          else
            restore_cursor();
          break;
        default:
          break;
      }
    }
  }

  void csi_dispatch(std::uint8_t final) {
    const int repeat_width = std::exchange(preceding, 0);
    if (leader == '?' || leader == 0) {
      if (final == 'h' || final == 'l') {
        set_mode(final == 'h');
        return;
      }
    }
    if (leader != 0) return;
    if (intermediate == '!' && final == 'p') {  // DECSTR soft reset
      insert_mode = false;
      origin_mode = false;
      autowrap = true;
      top = 0;
      bottom = rows() - 1;
      graphics = {false, false};
      shift = 0;
      return;
    }
    if (intermediate != 0) return;
    const int n = param(0, 1);
    switch (final) {
      case '@':
        wrap_pending = false;
        insert_cells(n);
        break;
      case 'A': {
        const int limit = row >= top ? top : 0;
        row = std::max(limit, row - n);
        wrap_pending = false;
        break;
      }
      case 'B':
      case 'e': {
        const int limit = row <= bottom ? bottom : rows() - 1;
        row = std::min(limit, row + n);
        wrap_pending = false;
        break;
      }
      case 'C':
      case 'a':
        set_col(col + n);
        break;
      case 'D':
        set_col(col - n);
        break;
      case 'E':
        row = std::min(row <= bottom ? bottom : rows() - 1, row + n);
        set_col(0);
        break;
      case 'F':
        row = std::max(row >= top ? top : 0, row - n);
        set_col(0);
        break;
      case 'G':
      case '`':
        set_col(n - 1);
        break;
      case 'H':
      case 'f':
        move_to(param(0, 1) - 1, param(1, 1) - 1);
        break;
      case 'I':
        tab_forward(n);
        break;
      case 'J':
        erase_display(raw_param(0));
        break;
      case 'K':
        erase_line(raw_param(0));
        break;
      case 'L':
        wrap_pending = false;
        if (row >= top && row <= bottom) {
          grid().scroll_down(row, bottom, n);
          set_col(0);
        }
        break;
      case 'M':
        wrap_pending = false;
        if (row >= top && row <= bottom) {
          grid().scroll_up(row, bottom, n);
          set_col(0);
        }
        break;
      case 'P':
        wrap_pending = false;
        delete_cells(n);
        break;
      case 'S':
        grid().scroll_up(top, bottom, n);
        break;
      case 'T':
        grid().scroll_down(top, bottom, n);
        break;
      case 'X':
        wrap_pending = false;
        grid().erase_cells(row, col, col + n);
        break;
      case 'Z':
        tab_backward(n);
        break;
      case 'b': {
        // REP: repeat the character printed last, with its combining marks.
        if (repeat_width == 0) break;
        const int at = emulator_col() - repeat_width;
        if (at < 0) break;
        const Cell& cell = grid().row(row)[at];
        std::u32string cps(1, cell.ch);
        if (cell.combining != 0) cps += grid().combining[cell.combining - 1];
        preceding = repeat_width;
        for (int i = 0; i < std::min(n, cols() * rows()); ++i)
          for (char32_t cp : cps) print(cp);
        preceding = 0;
        break;
      }
      case 'd':
        move_to(n - 1, col);
        break;
      case 'g':
        if (raw_param(0) == 0) grid().tabs[static_cast<std::size_t>(col)] = false;
        if (raw_param(0) == 3) std::fill(grid().tabs.begin(), grid().tabs.end(), false);
        break;
      case 'r': {
        const int new_top = param(0, 1) - 1;
        const int new_bottom = std::min(param(1, rows()), rows()) - 1;
        if (new_top < new_bottom) {
          top = new_top;
          bottom = new_bottom;
          move_to(0, 0);
        }
        break;
      }
      case 's':
        save_cursor();
        break;
      case 'u':
        restore_cursor();
        break;
      default:
        break;  // SGR and everything else do not change the text grid
    }
  }

  void osc_end() {
    preceding = 0;
    if (osc_number_done && (osc_number == 0 || osc_number == 2)) title_seen = true;
  }

  // Bytes are decoded as UTF-8 first, in every state, and the parser runs
  // on code points, so an encoded C1 control acts as one and invalid bytes
  // are dropped, as in the interface's emulator.
  void feed(const std::uint8_t* p, const std::uint8_t* end) {
    while (p != end) {
      const std::uint8_t b = *p;
      if (utf8_need > 0) {
        if (b >= utf8_lo && b <= utf8_hi) {
          utf8_cp = (utf8_cp << 6) | (b & 0x3F);
          utf8_lo = 0x80;
          utf8_hi = 0xBF;
          ++p;
          if (--utf8_need == 0) code_point(utf8_cp);
          continue;
        }
        // A cut sequence is dropped; the byte is read anew.
        utf8_need = 0;
        continue;
      }
      if (state == State::kGround && b >= 0x20 && b < 0x7F) {
        p = print_ascii_run(p, end);
        continue;
      }
      ++p;
      if (b < 0x80) {
        code_point(b);
      } else if (b >= 0xC2 && b <= 0xF4) {
        utf8_need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        utf8_cp = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
        utf8_lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        utf8_hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      }
    }
  }

  void code_point(std::uint32_t cp) {
    if (cp >= 0x80 && cp <= 0x9F) {
      c1_control(cp);
    } else if (state != State::kGround) {
      step(cp);
    } else if (cp == 0x1B) {
      clear_sequence();
      state = State::kEscape;
    } else if (cp < 0x20) {
      execute(static_cast<std::uint8_t>(cp));
    } else if (cp != 0x7F) {
      print(cp);
    }
  }

  // C1 controls act in every state, like their ESC forms.
  void c1_control(std::uint32_t cp) {
    switch (cp) {
      case 0x9B:  // CSI
        clear_sequence();
        state = State::kCsiParam;
        return;
      case 0x9D:  // OSC
        osc_number = 0;
        osc_digits = 0;
        osc_number_done = false;
        state = State::kOsc;
        return;
      case 0x90:  // DCS
      case 0x98:  // SOS
      case 0x9E:  // PM
      case 0x9F:  // APC
        state = State::kString;
        return;
      case 0x9C:  // ST
        if (state == State::kOsc) osc_end();
        state = State::kGround;
        return;
      default:
        break;
    }
    state = State::kGround;
    if (cp == 0x84) {  // IND
      linefeed();
      wrap_pending = false;
    } else if (cp == 0x85) {  // NEL
      col = 0;
      linefeed();
      wrap_pending = false;
    } else if (cp == 0x88) {  // HTS
      grid().tabs[static_cast<std::size_t>(col)] = true;
    }
  }

  // One code point of an escape sequence or string.
  void step(std::uint32_t cp) {
    // Text beyond ASCII belongs to a string; anywhere else it ends the
    // sequence, unread.
    if (cp >= 0xA0) {
      if (state == State::kOscEscape || state == State::kStringEscape || state == State::kEscape ||
          state == State::kEscapeIntermediate || state == State::kCsiParam ||
          state == State::kCsiIntermediate)
        state = State::kGround;
      return;
    }
    const auto b = static_cast<std::uint8_t>(cp);
    // CAN and SUB abort any sequence; ESC starts a new one, except inside
    // strings, where it may begin the terminator.
    if (b == 0x18 || b == 0x1A) {
      state = State::kGround;
      return;
    }
    switch (state) {
      case State::kGround:
        break;
      case State::kEscape:
      case State::kEscapeIntermediate:
        if (b == 0x1B) {
          clear_sequence();
          state = State::kEscape;
        } else if (b < 0x20) {
          execute(b);
        } else if (b <= 0x2F) {
          if (intermediate == 0) intermediate = static_cast<char>(b);
          state = State::kEscapeIntermediate;
        } else if (state == State::kEscape && b == '[') {
          state = State::kCsiParam;
        } else if (state == State::kEscape && b == ']') {
          osc_number = 0;
          osc_digits = 0;
          osc_number_done = false;
          state = State::kOsc;
        } else if (state == State::kEscape && (b == 'P' || b == 'X' || b == '^' || b == '_')) {
          state = State::kString;
        } else if (b <= 0x7E) {
          escape_dispatch(b);
          state = State::kGround;
        } else {
          state = State::kGround;
        }
        break;
      case State::kCsiParam:
      case State::kCsiIntermediate:
      case State::kCsiIgnore:
        csi_byte(b);
        break;
      case State::kOsc:
        if (b == 0x07) {
          osc_end();
          state = State::kGround;
        } else if (b == 0x1B) {
          state = State::kOscEscape;
        } else if (!osc_number_done) {
          if (b >= '0' && b <= '9' && osc_number >= 0) {
            osc_number = std::min(osc_number * 10 + (b - '0'), kMaxParamValue);
            ++osc_digits;
          } else if (b == ';') {
            osc_number_done = true;
            if (osc_digits == 0) osc_number = -1;
          } else {
            osc_number = -1;
          }
        }
        break;
      case State::kOscEscape:
        if (b == '\\') {
          osc_end();
          state = State::kGround;
        } else {
          // Not a terminator: the ESC ended the OSC and begins a sequence.
          clear_sequence();
          state = State::kEscape;
          step(b);
        }
        break;
      case State::kString:
        if (b == 0x1B) state = State::kStringEscape;
        break;
      case State::kStringEscape:
        if (b == '\\') {
          preceding = 0;
          state = State::kGround;
        } else {
          clear_sequence();
          state = State::kEscape;
          step(b);
        }
        break;
    }
  }

  void csi_byte(std::uint8_t b) {
    if (b == 0x1B) {
      clear_sequence();
      state = State::kEscape;
      return;
    }
    if (b < 0x20) {
      execute(b);  // C0 controls act inside a control sequence
      return;
    }
    if (state == State::kCsiIgnore) {
      if (b >= 0x40 && b <= 0x7E) state = State::kGround;
      return;
    }
    if (b >= '0' && b <= '9' && state == State::kCsiParam) {
      if (param_count == 0) param_count = 1;
      if (param_count <= kMaxParams) {
        int& value = params[param_count - 1];
        value = std::min(value * 10 + (b - '0'), kMaxParamValue);
      }
      param_started = true;
      return;
    }
    if ((b == ';' || b == ':') && state == State::kCsiParam) {
      if (param_count == 0) param_count = 1;
      ++param_count;  // past kMaxParams the rest are ignored
      param_count = std::min(param_count, kMaxParams + 1);
      param_started = true;
      return;
    }
    if (b >= 0x3C && b <= 0x3F && state == State::kCsiParam) {
      if (param_started || leader != 0) {
        state = State::kCsiIgnore;
      } else {
        leader = static_cast<char>(b);
      }
      return;
    }
    if (b >= 0x20 && b <= 0x2F) {
      if (intermediate == 0) intermediate = static_cast<char>(b);
      state = State::kCsiIntermediate;
      return;
    }
    if (b >= 0x40 && b <= 0x7E) {
      param_count = std::min(param_count, kMaxParams);
      csi_dispatch(b);
      state = State::kGround;
      return;
    }
    state = State::kCsiIgnore;  // a parameter byte after an intermediate, or DEL
  }

  void resize(int new_cols, int new_rows) {
    // Keep the cursor's row on the screen: drop rows from the top if needed.
    const int shift_up = std::max(0, row - (new_rows - 1));
    for (Grid* g : {&primary, &alternate}) {
      if (g->rows == 0) {  // an alternate screen not entered yet
        g->cols = new_cols;
        g->extend_tabs();
        continue;
      }
      Grid next;
      next.tabs = std::move(g->tabs);
      next.reset(new_cols, new_rows);
      next.extend_tabs();
      for (int r = 0; r < new_rows && r + shift_up < g->rows; ++r) {
        const Cell* from = g->row(r + shift_up);
        Cell* to = next.row(r);
        std::copy_n(from, std::min(new_cols, g->cols), to);
        // A wide character cut at the new margin goes.
        if (new_cols < g->cols && to[new_cols - 1].width == 2) to[new_cols - 1] = Cell{};
      }
      next.saved = g->saved;
      next.combining = std::move(g->combining);
      next.combining_limit = g->combining_limit;
      *g = std::move(next);
    }
    row = std::clamp(row - shift_up, 0, new_rows - 1);
    col = std::clamp(col, 0, new_cols - 1);
    wrap_pending = false;
    top = 0;
    bottom = new_rows - 1;
  }
};

namespace {

// Far beyond any screen; keeps the grid's allocation bounded whatever size
// arrives (65535 by 65535 cells would need 32 GiB).
constexpr int kMaxDimension = 4096;

int clamp_size(std::uint16_t value) { return std::clamp<int>(value, 1, kMaxDimension); }

}  // namespace

ShadowTerminal::ShadowTerminal(std::uint16_t cols, std::uint16_t rows)
    : core_(std::make_unique<Core>(clamp_size(cols), clamp_size(rows))) {}

ShadowTerminal::~ShadowTerminal() = default;
ShadowTerminal::ShadowTerminal(ShadowTerminal&&) noexcept = default;
ShadowTerminal& ShadowTerminal::operator=(ShadowTerminal&&) noexcept = default;

void ShadowTerminal::feed(std::span<const std::uint8_t> bytes) {
  core_->feed(bytes.data(), bytes.data() + bytes.size());
}

void ShadowTerminal::feed(std::string_view bytes) {
  feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ShadowTerminal::resize(std::uint16_t cols, std::uint16_t rows) {
  core_->resize(clamp_size(cols), clamp_size(rows));
}

bool ShadowTerminal::title_seen() const { return core_->title_seen; }

PtySize ShadowTerminal::size() const {
  return {static_cast<std::uint16_t>(core_->cols()), static_cast<std::uint16_t>(core_->rows())};
}

std::string ShadowTerminal::row_text(int row) const {
  const Grid& g = core_->grid();
  std::string out;
  if (row < 0 || row >= g.rows) return out;
  const Cell* line = g.row(row);
  int last = g.cols;
  while (last > 0 && line[last - 1].combining == 0 &&
         (line[last - 1].ch == kBlank || line[last - 1].ch == 0))
    --last;
  for (int c = 0; c < last; ++c) out += g.text_of(line[c]);
  return out;
}

ShadowTerminal::Cursor ShadowTerminal::cursor() const { return {core_->row, core_->col}; }

ShadowTerminal::CellView ShadowTerminal::cell(int row, int col) const {
  const Grid& g = core_->grid();
  if (row < 0 || row >= g.rows || col < 0 || col >= g.cols) return {" ", 1};
  const auto& c = g.row(row)[col];
  return {g.text_of(c), c.width};
}

bool ShadowTerminal::alternate_screen() const { return core_->on_alternate; }

}  // namespace quorvane::pty
