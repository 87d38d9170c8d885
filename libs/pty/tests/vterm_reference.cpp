#include "vterm_reference.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quorvane::pty {
namespace {

constexpr std::uint32_t kBlank = ' ';

struct Cell {
  std::uint32_t ch = kBlank;
  std::uint8_t width = 1;  // 0 for the right half of a wide character
};

// Rows live in fixed storage; `lines` maps a screen row to its storage row,
// so scrolling a full-width region rotates indices and clears only the rows
// that come into view.
struct Grid {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;
  std::vector<int> lines;
  std::vector<Cell> scratch;  // one row, reused by partial-width moves

  void reset(int new_cols, int new_rows) {
    cols = new_cols;
    rows = new_rows;
    cells.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), Cell{});
    lines.resize(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) lines[static_cast<std::size_t>(r)] = r;
  }
  Cell* row(int r) {
    return cells.data() + static_cast<std::size_t>(lines[static_cast<std::size_t>(r)]) *
                              static_cast<std::size_t>(cols);
  }
  const Cell* row(int r) const { return const_cast<Grid*>(this)->row(r); }

  // Every rectangle from the state layer is clipped before use: the grid
  // must never be indexed outside itself whatever the output says.
  VTermRect clip(VTermRect rect) const {
    rect.start_row = std::clamp(rect.start_row, 0, rows);
    rect.end_row = std::clamp(rect.end_row, rect.start_row, rows);
    rect.start_col = std::clamp(rect.start_col, 0, cols);
    rect.end_col = std::clamp(rect.end_col, rect.start_col, cols);
    return rect;
  }

  void erase(VTermRect rect) {
    rect = clip(rect);
    for (int r = rect.start_row; r < rect.end_row; ++r) {
      std::fill(row(r) + rect.start_col, row(r) + rect.end_col, Cell{});
    }
  }

  void move(VTermRect dest, VTermRect src) {
    const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (height <= 0 || width <= 0) return;
    if (dest.start_row < 0 || src.start_row < 0 || dest.start_col < 0 || src.start_col < 0 ||
        dest.start_row + height > rows || src.start_row + height > rows ||
        dest.start_col + width > cols || src.start_col + width > cols) {
      return;
    }
    // Whole rows move by index; partial rows copy their cells, in an order
    // that never reads a row already overwritten.
    const bool upward = dest.start_row <= src.start_row;
    for (int i = 0; i < height; ++i) {
      const int k = upward ? i : height - 1 - i;
      Cell* to = row(dest.start_row + k) + dest.start_col;
      const Cell* from = row(src.start_row + k) + src.start_col;
      scratch.assign(from, from + width);
      std::copy(scratch.begin(), scratch.end(), to);
    }
  }

  // Scrolls `rect` by `downward` rows (positive: content moves up) and
  // `rightward` columns, clearing what comes into view.
  void scroll(VTermRect rect, int downward, int rightward) {
    rect = clip(rect);
    const int height = rect.end_row - rect.start_row;
    const int width = rect.end_col - rect.start_col;
    if (height <= 0 || width <= 0) return;
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
      erase(rect);
      return;
    }
    if (rightward == 0 && rect.start_col == 0 && rect.end_col == cols) {
      auto first = lines.begin() + rect.start_row;
      auto last = lines.begin() + rect.end_row;
      if (downward > 0) {
        std::rotate(first, first + downward, last);
        erase({rect.end_row - downward, rect.end_row, 0, cols});
      } else if (downward < 0) {
        std::rotate(first, last + downward, last);
        erase({rect.start_row, rect.start_row - downward, 0, cols});
      }
      return;
    }
    for (int i = 0; i < height; ++i) {
      // Rows in the order that reads each source before it is written.
      const int k = downward >= 0 ? i : height - 1 - i;
      const int dest_row = rect.start_row + k;
      const int src_row = dest_row + downward;
      Cell* dest = row(dest_row);
      if (src_row < rect.start_row || src_row >= rect.end_row) {
        std::fill(dest + rect.start_col, dest + rect.end_col, Cell{});
        continue;
      }
      const Cell* src = row(src_row);
      // Copy through a row buffer: source and destination may be one row.
      scratch.assign(src + rect.start_col, src + rect.end_col);
      for (int c = rect.start_col; c < rect.end_col; ++c) {
        const int from = c + rightward;
        dest[c] = (from >= rect.start_col && from < rect.end_col)
                      ? scratch[static_cast<std::size_t>(from - rect.start_col)]
                      : Cell{};
      }
    }
  }
};

// libvterm 0.1.4 mangles a UTF-8 character and drops an OSC string that
// arrive split across two writes, so the incomplete tail of a feed is held
// back and written with the next one. Bounded: a longer tail goes in as is.
constexpr std::size_t kMaxHeldTail = 4096;

// Where the complete part of `data` ends: before an unterminated string
// sequence (OSC, DCS, APC, PM, SOS) or a lone ESC at the end, else before an
// incomplete UTF-8 character at the end.
std::size_t complete_prefix(std::string_view data) {
  const std::size_t n = data.size();
  const std::size_t window = std::min(n, kMaxHeldTail);
  const std::string_view tail = data.substr(n - window);
  // The last string introducer, unless a string terminator (ESC \\) or a
  // BEL comes after it.
  for (std::size_t end = tail.size(); end > 0;) {
    const std::size_t esc = tail.rfind('\x1b', end - 1);
    if (esc == std::string_view::npos) break;
    if (esc + 1 == tail.size()) {
      end = esc;
      continue;
    }
    const char kind = tail[esc + 1];
    if (kind == '\\') break;
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
      if (tail.find('\x07', esc) == std::string_view::npos) return n - window + esc;
      break;
    }
    end = esc;
  }
  if (tail.back() == '\x1b') return n - 1;
  // A UTF-8 lead byte among the last three bytes whose character is cut.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
    const auto b = static_cast<std::uint8_t>(data[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace

struct VtermReference::Core {
  VTerm* vt = nullptr;
  std::string held;  // incomplete tail of the previous feed
  VTermState* state = nullptr;
  Grid primary;
  Grid alternate;
  bool on_alternate = false;
  bool title_seen = false;
  VTermPos cursor{0, 0};

  Grid& grid() { return on_alternate ? alternate : primary; }
  const Grid& grid() const { return on_alternate ? alternate : primary; }

  static Core& of(void* user) { return *static_cast<Core*>(user); }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Grid& g = of(user).grid();
    if (pos.row < 0 || pos.row >= g.rows || pos.col < 0 || pos.col >= g.cols) return 1;
    Cell* line = g.row(pos.row);
    const std::uint32_t ch = info->chars[0] == 0 ? kBlank : info->chars[0];
    const int width = std::clamp(info->width, 1, 2);
    // Overwriting half of a wide character blanks its other half.
    if (pos.col > 0 && line[pos.col].width == 0 && line[pos.col - 1].width == 2) {
      line[pos.col - 1] = Cell{};
    }
    if (width == 1 && line[pos.col].width == 2 && pos.col + 1 < g.cols) line[pos.col + 1] = Cell{};
    line[pos.col] = Cell{ch, static_cast<std::uint8_t>(width)};
    if (width == 2 && pos.col + 1 < g.cols) line[pos.col + 1] = Cell{0, 0};
    return 1;
  }

  static int movecursor(VTermPos pos, VTermPos, int, void* user) {
    of(user).cursor = pos;
    return 1;
  }

  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    of(user).grid().scroll(rect, downward, rightward);
    return 1;
  }

  static int moverect(VTermRect dest, VTermRect src, void* user) {
    of(user).grid().move(dest, src);
    return 1;
  }

  static int erase(VTermRect rect, int, void* user) {
    of(user).grid().erase(rect);
    return 1;
  }

  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    Core& core = of(user);
    if (prop == VTERM_PROP_TITLE) core.title_seen = true;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean != core.on_alternate) {
      core.on_alternate = value->boolean != 0;
      // The alternate screen starts empty every time it is entered.
      if (core.on_alternate) core.alternate.reset(core.primary.cols, core.primary.rows);
    }
    return 1;
  }

  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    Core& core = of(user);
    // Keep the cursor's row on the screen: drop rows from the top if needed.
    const int shift = std::max(0, core.cursor.row - (rows - 1));
    for (Grid* g : {&core.primary, &core.alternate}) {
      if (g->rows == 0) continue;
      Grid next;
      next.reset(cols, rows);
      for (int r = 0; r < rows && r + shift < g->rows; ++r) {
        const Cell* from = g->row(r + shift);
        std::copy_n(from, std::min(cols, g->cols), next.row(r));
      }
      *g = std::move(next);
    }
    core.cursor.row = std::clamp(core.cursor.row - shift, 0, rows - 1);
    core.cursor.col = std::clamp(core.cursor.col, 0, cols - 1);
    if (delta != nullptr) delta->row -= shift;
    return 1;
  }

  static void discard_output(const char*, std::size_t, void*) {}

  static constexpr VTermStateCallbacks kCallbacks = {
      .putglyph = &putglyph,
      .movecursor = &movecursor,
      .scrollrect = &scrollrect,
      .moverect = &moverect,
      .erase = &erase,
      .initpen = nullptr,
      .setpenattr = nullptr,
      .settermprop = &settermprop,
      .bell = nullptr,
      .resize = &resize,
      .setlineinfo = nullptr,
  };
};

namespace {

int clamp_size(std::uint16_t value) { return std::max<int>(1, value); }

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

}  // namespace

VtermReference::VtermReference(std::uint16_t cols, std::uint16_t rows)
    : core_(std::make_unique<Core>()) {
  const int c = clamp_size(cols);
  const int r = clamp_size(rows);
  core_->primary.reset(c, r);
  core_->vt = vterm_new(r, c);
  vterm_set_utf8(core_->vt, 1);
  // Answers to queries (device attributes, cursor reports) go nowhere: the
  // interface's own terminal answers the shell.
  vterm_output_set_callback(core_->vt, &Core::discard_output, nullptr);
  core_->state = vterm_obtain_state(core_->vt);
  vterm_state_set_callbacks(core_->state, &Core::kCallbacks, core_.get());
  vterm_state_reset(core_->state, 1);
}

VtermReference::~VtermReference() { vterm_free(core_->vt); }

void VtermReference::feed(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string joined;
  if (!core_->held.empty()) {
    joined = std::move(core_->held);
    joined.append(data);
    data = joined;
  }
  const std::size_t complete = complete_prefix(data);
  std::size_t write = complete;
  if (data.size() - complete > kMaxHeldTail) write = data.size();
  if (write > 0) vterm_input_write(core_->vt, data.data(), write);
  core_->held.assign(data.substr(write));
}

void VtermReference::feed(std::string_view bytes) {
  feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void VtermReference::resize(std::uint16_t cols, std::uint16_t rows) {
  vterm_set_size(core_->vt, clamp_size(rows), clamp_size(cols));
}

bool VtermReference::title_seen() const { return core_->title_seen; }

PtySize VtermReference::size() const {
  const Grid& g = core_->grid();
  return {static_cast<std::uint16_t>(g.cols), static_cast<std::uint16_t>(g.rows)};
}

std::string VtermReference::row_text(int row) const {
  const Grid& g = core_->grid();
  std::string out;
  if (row < 0 || row >= g.rows) return out;
  const Cell* line = g.row(row);
  int last = g.cols;
  while (last > 0 && (line[last - 1].ch == kBlank || line[last - 1].width == 0)) --last;
  for (int c = 0; c < last; ++c) {
    if (line[c].width != 0) append_utf8(out, line[c].ch);
  }
  return out;
}

VtermReference::Cursor VtermReference::cursor() const {
  return {core_->cursor.row, core_->cursor.col};
}

bool VtermReference::alternate_screen() const { return core_->on_alternate; }

}  // namespace quorvane::pty
