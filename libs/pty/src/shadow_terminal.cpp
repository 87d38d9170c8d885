#include "pty/shadow_terminal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "char_width.hpp"
#include "pty/ansi_filter.hpp"

namespace quorvane::pty {
namespace {

// An erased cell holds no character; one printed blank holds a space.
constexpr std::uint32_t kBlank = 0;
// Parameters kept per control sequence; later ones are ignored. Values are
// capped so arithmetic on them cannot overflow.
constexpr std::size_t kMaxParams = 32;
// Sub-parameters (after ':') kept per control sequence, all parameters together.
constexpr std::size_t kMaxSubParams = 32;
constexpr int kMaxParamValue = 0x7FFFFFFF;
// OSC numbers saturate here, above every number the output filter removes.
constexpr int kMaxOscNumber = AnsiFilter::kMaxOscNumber;
constexpr int kTabWidth = 8;

// U+FEFF: the interface's emulator never reads it, not even as a zero-width character.
constexpr std::uint32_t kByteOrderMark = 0xFEFF;

// Combining code points kept on one cell; more are dropped.
constexpr std::size_t kMaxCombining = 256;

struct alignas(8) Cell {
  std::uint32_t ch : 24 = kBlank;  // 0 for the right half of a wide character
  std::uint32_t width : 8 = 1;     // 0 for the right half of a wide character
  std::uint16_t combining = 0;     // 1 + index into Grid::combining, or 0
  std::uint16_t attr = 0;          // index into the terminal's pens; 0 is the default
};
static_assert(sizeof(Cell) == 8, "a cell stays two words: the grid is most of a session's memory");
// Cells of one screen that can carry combining marks at once; past it, more
// marks are dropped.
constexpr std::size_t kMaxCombinedCells = UINT16_MAX;

// Erasing fills whole rows: as words, which the compiler stores many at a
// time (a cell's bit-fields it copies one by one).
using CellWord [[gnu::may_alias]] = std::uint64_t;
static_assert(sizeof(CellWord) == sizeof(Cell) && alignof(CellWord) <= alignof(Cell));
void fill_cells(Cell* from, Cell* to, Cell value) {
  const auto word = std::bit_cast<CellWord>(value);
  std::fill(reinterpret_cast<CellWord*>(from), reinterpret_cast<CellWord*>(to), word);
}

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

// A cell's text; its combining marks are in `combining`.
std::string text_of(const Cell& c, const std::vector<std::u32string>& combining) {
  std::string out;
  if (c.ch != 0) append_utf8(out, c.ch);
  if (c.ch == 0 && c.width == 1 && c.combining == 0) out.push_back(' ');
  if (c.combining != 0)
    for (char32_t cp : combining[c.combining - 1]) append_utf8(out, cp);
  return out;
}

// DEC special graphics (ESC ( 0) for 0x60 to 0x7E: the line-drawing set.
constexpr std::array<std::uint32_t, 31> kDecGraphics = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};

// The national sets, by the final byte that designates them: the ASCII
// characters each replaces and what it prints instead. Where a set has two
// letters for one character (Dutch "ij"), the interface prints the first.
struct NationalSet {
  const char* finals;
  const char* from;
  const char32_t* to;
};
constexpr std::array<NationalSet, 11> kNationalSets = {{
    {"A", "#", U"\u00a3"},
    {"4", "#@[\\]{|}~", U"\u00a3\u00bei\u00bd|\u00a8f\u00bc\u00b4"},
    {"C5", "[\\]^`{|}~", U"\u00c4\u00d6\u00c5\u00dc\u00e9\u00e4\u00f6\u00e5\u00fc"},
    {"R", "#@[\\]{|}~", U"\u00a3\u00e0\u00b0\u00e7\u00a7\u00e9\u00f9\u00e8\u00a8"},
    {"Q", "@[\\]^`{|}~", U"\u00e0\u00e2\u00e7\u00ea\u00ee\u00f4\u00e9\u00f9\u00e8\u00fb"},
    {"K", "@[\\]{|}~", U"\u00a7\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df"},
    {"Y", "#@[\\]`{|}~", U"\u00a3\u00a7\u00b0\u00e7\u00e9\u00f9\u00e0\u00f2\u00e8\u00ec"},
    {"E6", "@[\\]^`{|}~", U"\u00c4\u00c6\u00d8\u00c5\u00dc\u00e4\u00e6\u00f8\u00e5\u00fc"},
    {"Z", "#@[\\]{|}", U"\u00a3\u00a7\u00a1\u00d1\u00bf\u00b0\u00f1\u00e7"},
    {"H7", "@[\\]^`{|}~", U"\u00c9\u00c4\u00d6\u00c5\u00dc\u00e9\u00e4\u00f6\u00e5\u00fc"},
    {"=", "#@[\\]^_`{|}~",
     U"\u00f9\u00e0\u00e9\u00e7\u00ea\u00ee\u00e8\u00f4\u00e4\u00f6\u00fc\u00fb"},
}};

// What `ch` prints as in the set designated by `set` (0 for ASCII).
std::uint32_t in_charset(char set, std::uint32_t ch) {
  if (set == 0 || ch >= 0x7F) return ch;
  if (set == '0') return ch >= 0x60 ? kDecGraphics[ch - 0x60] : ch;
  for (const NationalSet& n : kNationalSets) {
    if (std::string_view(n.finals).find(set) == std::string_view::npos) continue;
    const auto at = std::string_view(n.from).find(static_cast<char>(ch));
    return at == std::string_view::npos ? ch : static_cast<std::uint32_t>(n.to[at]);
  }
  return ch;
}

// Colours: the mode in the top byte, then a palette index or 0xRRGGBB.
constexpr std::uint32_t kColorP16 = 1u << 24;
constexpr std::uint32_t kColorP256 = 2u << 24;
constexpr std::uint32_t kColorRgb = 3u << 24;
constexpr std::uint32_t kColorMode = 3u << 24;

enum PenFlag : std::uint16_t {
  kBold = 1,
  kDim = 2,
  kItalic = 4,
  kBlink = 8,
  kInverse = 16,
  kInvisible = 32,
  kStrike = 64,
  kOverline = 128,
  // Not a look: DECSCA's mark, which selective erase leaves alone.
  kProtected = 256,
};
constexpr std::uint16_t kLookFlags = 0xFF;

// What printed text looks like; cells refer to an interned copy.
struct Pen {
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  std::uint32_t underline_color = 0;
  std::uint32_t link = 0;  // 1 + index into the terminal's links, or 0
  std::uint16_t flags = 0;
  std::uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
  bool operator==(const Pen&) const = default;
};
struct PenHash {
  std::size_t operator()(const Pen& p) const {
    std::uint64_t h = p.fg;
    h = h * 0x9E3779B97F4A7C15ull ^ p.bg;
    h = h * 0x9E3779B97F4A7C15ull ^ p.underline_color;
    h = h * 0x9E3779B97F4A7C15ull ^ p.link;
    h = h * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(p.flags) << 8 | p.underline);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
// Pens one terminal tells apart at once; past it unused ones are dropped,
// and when all are in use new text takes the default look.
constexpr std::size_t kMaxPens = UINT16_MAX;

// The ids of interned pens by their looks: open addressing over a power of
// two of slots, at most half of them used. Truecolour output makes a new
// pen at nearly every colour change, and a node map's lookup (a division,
// a node, an allocation) was a fifth of the time output took through the
// terminal.
class PenTable {
 public:
  explicit PenTable(const std::vector<Pen>& pens) { rebuild(pens); }

  // The id of `p` among `pens`, or nothing.
  std::optional<std::uint16_t> find(const Pen& p, const std::vector<Pen>& pens) const {
    const std::size_t hash = PenHash{}(p);
    for (std::size_t i = hash & mask(); slots_[i] != 0; i = (i + 1) & mask()) {
      const std::uint16_t id = slots_[i] - 1;
      if (pens[id] == p) return id;
    }
    return std::nullopt;
  }
  // Records pens[id], which find() does not know.
  void add(std::uint16_t id, const std::vector<Pen>& pens) {
    if ((used_ + 1) * 2 > slots_.size()) fill(slots_.size() * 2, pens, used_);
    place(id, pens);
  }
  // After the pens were renumbered.
  void rebuild(const std::vector<Pen>& pens) {
    std::size_t n = kMinSlots;
    while (n < pens.size() * 2) n *= 2;
    fill(n, pens, pens.size());
  }
  [[nodiscard]] std::size_t memory_bytes() const {
    return slots_.capacity() * sizeof(std::uint16_t);
  }

 private:
  static constexpr std::size_t kMinSlots = 16;
  std::size_t mask() const { return slots_.size() - 1; }
  void place(std::uint16_t id, const std::vector<Pen>& pens) {
    std::size_t i = PenHash{}(pens[id]) & mask();
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = static_cast<std::uint16_t>(id + 1);
    ++used_;
  }
  // n slots holding the first `count` pens.
  void fill(std::size_t n, const std::vector<Pen>& pens, std::size_t count) {
    slots_.assign(n, 0);
    used_ = 0;
    for (std::size_t id = 0; id < count; ++id) place(static_cast<std::uint16_t>(id), pens);
  }
  std::vector<std::uint16_t> slots_;  // id + 1, or 0 for a free slot
  std::size_t used_ = 0;
};

// Pens made before the first look for unused ones.
constexpr std::size_t kMinCompactAt = 8192;

// Hyperlinks kept; past it new ones are not recorded.
constexpr std::size_t kMaxLinks = 4096;
// How far above the screen a saved cursor's row is kept.
constexpr std::int64_t kMaxSavedRows = 1 << 24;
// Rows kept above the main screen until the interface tells its scrollback.
constexpr std::size_t kDefaultScrollback = 1000;
// Longest hyperlink (parameters and address) recorded.
constexpr std::size_t kMaxOscData = 8192;

struct Link {
  std::string id;
  std::string uri;
  bool operator==(const Link&) const = default;
};

// What DECSC keeps, as the interface's emulator keeps it: the position, the
// colours and flags, and the character set in use (not the origin mode, nor
// which set each of G0 to G3 holds).
struct SavedCursor {
  Pen pen;
  int row = 0;
  std::int64_t scrolled_off = 0;  // the count of rows scrolled off the top then
  int col = 0;
  char charset = 0;  // the final byte of its set, 0 for ASCII
  bool operator==(const SavedCursor&) const = default;
};

// Rows live in fixed storage; `lines` maps a screen row to its storage row,
// so scrolling a full-width region rotates indices and clears only the rows
// that come into view.
struct Grid {
  int cols = 0;
  int rows = 0;
  std::vector<Cell> cells;
  std::vector<int> lines;
  // Per storage row: the row continues the one above it (autowrap).
  std::vector<std::uint8_t> wrapped;
  // What erasing leaves: a blank with the background in use then.
  Cell blank;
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
    cells.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), blank);
    lines.resize(static_cast<std::size_t>(rows));
    wrapped.assign(static_cast<std::size_t>(rows), 0);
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
    if (combining.size() >= kMaxCombinedCells) return;
    combining.push_back(std::move(text));
    cell.combining = static_cast<std::uint16_t>(combining.size());
  }
  void compact_combining() {
    std::vector<std::u32string> kept;
    for (Cell& c : cells) {
      if (c.combining == 0) continue;
      kept.push_back(std::move(combining[c.combining - 1]));
      c.combining = static_cast<std::uint16_t>(kept.size());
    }
    combining = std::move(kept);
    combining_limit = std::max(kMinCombiningPool, 2 * combining.size());
  }
  Cell* row(int r) {
    return cells.data() + static_cast<std::size_t>(lines[static_cast<std::size_t>(r)]) *
                              static_cast<std::size_t>(cols);
  }
  const Cell* row(int r) const { return const_cast<Grid*>(this)->row(r); }
  // Selective erasing leaves the cells whose pens carry DECSCA's mark.
  using Protected = const std::vector<bool>*;
  static bool is_protected(const Cell& c, Protected pens) {
    return c.attr < pens->size() && (*pens)[c.attr];
  }

  void clear_cells(int r, int from, int to) {
    from = std::clamp(from, 0, cols);
    to = std::clamp(to, from, cols);
    fill_cells(row(r) + from, row(r) + to, blank);
  }
  [[nodiscard]] bool is_wrapped(int r) const {
    return wrapped[static_cast<std::size_t>(lines[static_cast<std::size_t>(r)])] != 0;
  }
  void set_wrapped(int r, bool on) {
    wrapped[static_cast<std::size_t>(lines[static_cast<std::size_t>(r)])] = on ? 1 : 0;
  }
  // Blanks [from, to) of row r; a wide character cut at either end goes
  // whole.
  void erase_cells(int r, int from, int to, Protected selective = nullptr) {
    Cell* line = row(r);
    from = std::clamp(from, 0, cols);
    to = std::clamp(to, from, cols);
    if (!selective) {
      if (from > 0 && line[from - 1].width == 2) line[from - 1] = blank;
      if (to < cols && to > 0 && line[to - 1].width == 2) line[to] = blank;
      fill_cells(line + from, line + to, blank);
      return;
    }
    if (from > 0 && line[from - 1].width == 2 && !is_protected(line[from - 1], selective))
      line[from - 1] = blank;
    if (to < cols && to > 0 && line[to - 1].width == 2 && !is_protected(line[to], selective))
      line[to] = blank;
    for (int c = from; c < to; ++c)
      if (!is_protected(line[c], selective)) line[c] = blank;
  }
  void clear_rows(int from, int to, Protected selective = nullptr) {
    for (int r = std::max(from, 0); r < std::min(to, rows); ++r) {
      if (selective) {
        for (int c = 0; c < cols; ++c)
          if (!is_protected(row(r)[c], selective)) row(r)[c] = blank;
      } else {
        clear_cells(r, 0, cols);
      }
      set_wrapped(r, false);
    }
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
    // Strings, read to their end and ignored: a DCS's parameters,
    // intermediates, a malformed head, its body; SOS, PM and APC.
    kDcsEntry,
    kDcsParam,
    kDcsIntermediate,
    kDcsIgnore,
    kDcsBody,
    kSosPmApc,
  };

  Grid primary;
  Grid alternate;
  bool on_alternate = false;
  bool title_seen = false;

  // Cursor and modes.
  int row = 0;
  int col = 0;
  bool wrap_pending = false;
  // With a wrap pending: the emulator's column is two past the last, where
  // a zero-width character left it.
  bool past_margin = false;
  bool autowrap = true;
  bool origin_mode = false;
  bool insert_mode = false;
  int top = 0;
  int bottom = 0;
  // The sets G0 to G3 hold, by the final byte that designated them; 0 for
  // ASCII.
  std::array<char, 4> charsets{};
  int shift = 0;  // the set invoked: 0 for G0 .. 3 for G3
  // The set printing uses: the invoked one's, or a restored cursor's until
  // a set is invoked or designated anew.
  char charset_in_use = 0;
  // The primary screen's margins while the alternate one is shown: each
  // screen has its own, and the alternate one starts with none.
  int primary_top = 0;
  int primary_bottom = 0;
  // Rows kept above the primary screen (always history.size()): a saved
  // cursor stays with its text while they grow, as in the interface's
  // emulator, but not once they are full or cleared.
  std::int64_t scrolled_off = 0;
  // Width of the character printed last while combining marks can still
  // join it; 0 once any control or sequence came after it.
  int preceding = 0;

  // Looks: the pens in use, the current one, and hyperlinks.
  std::vector<Pen> pens{Pen{}};
  std::vector<bool> protected_pens{false};
  PenTable pen_ids{pens};
  Pen pen;
  std::uint16_t pen_id = 0;
  std::vector<Link> links;

  // Modes the interface's emulator keeps beside the grid.
  bool app_cursor = false;
  bool app_keypad = false;
  bool bracketed_paste = false;
  bool reverse_wrap = false;
  bool send_focus = false;
  bool cursor_hidden = false;
  int mouse_protocol = 0;  // 0, or the mode that set it: 9, 1000, 1002, 1003
  int mouse_encoding = 0;  // 0, 1006 or 1016
  int cursor_shape = 0;    // 0 unset, 1 block, 2 underline, 3 bar
  int cursor_blink = -1;   // -1 unset, else 0 or 1 (set with the shape)
  int blink_option = -1;   // mode 12: -1 never set, else 0 or 1
  char prompt_mark = 0;    // the last shell-integration mark: A, B, C or D

  // Rows scrolled off the primary screen, oldest first, as many as the
  // interface keeps in its scrollback: a resize rewraps them with the
  // screen, as there. Trailing erased cells without a look are not stored.
  // The last `held` of them have scrolled off since someone began holding
  // them (at most held_limit).
  struct HeldRow {
    std::vector<Cell> cells;
    std::vector<std::u32string> combining;
    bool wrapped = false;
  };
  std::deque<HeldRow> history;
  std::size_t history_limit = kDefaultScrollback;
  std::size_t held = 0;
  std::size_t held_limit = 0;
  // The primary screen's cursor row while the alternate one is in use.
  int main_row = 0;
  bool scrollback_cleared = false;  // since the rows have been held
  // When the holding began, the top row continued the last row of the
  // interface's scrollback; no held row has been dropped since.
  bool top_wrapped_at_hold = false;
  bool held_dropped = false;

  std::uint16_t pen_index() const { return pen_id; }
  Cell pen_blank() const { return Cell{kBlank, 1, 0, pen_id}; }

  // Unused pens go once there are twice as many as the last time left them
  // (or kMaxPens): the table stays small enough for the cache. Grown to all
  // the ids allow, it missed the cache at nearly every new colour.
  std::size_t compact_at = kMinCompactAt;
  std::uint16_t intern(const Pen& p) {
    if (const auto id = pen_ids.find(p, pens)) return *id;
    if (pens.size() >= compact_at) {
      compact_pens();
      compact_at = std::clamp(pens.size() * 2, kMinCompactAt, kMaxPens);
    }
    if (pens.size() >= kMaxPens) return 0;
    const auto id = static_cast<std::uint16_t>(pens.size());
    pens.push_back(p);
    protected_pens.push_back((p.flags & kProtected) != 0);
    pen_ids.add(id, pens);
    return id;
  }
  // Drops pens no cell refers to.
  std::uint64_t compactions = 0;
  void compact_pens() {
    ++compactions;
    std::vector<std::uint16_t> remap(pens.size(), 0);
    std::vector<Pen> kept{Pen{}};
    auto mark = [&](std::uint16_t id) {
      if (id != 0 && remap[id] == 0) {
        remap[id] = static_cast<std::uint16_t>(kept.size());
        kept.push_back(pens[id]);
      }
    };
    for (Grid* g : {&primary, &alternate})
      for (const Cell& c : g->cells) mark(c.attr);
    for (const HeldRow& r : history)
      for (const Cell& c : r.cells) mark(c.attr);
    mark(primary.blank.attr);
    mark(alternate.blank.attr);
    mark(pen_id);
    auto apply = [&](Cell& c) { c.attr = remap[c.attr]; };
    for (Grid* g : {&primary, &alternate}) {
      for (Cell& c : g->cells) apply(c);
      apply(g->blank);
    }
    for (HeldRow& r : history)
      for (Cell& c : r.cells) apply(c);
    pens = std::move(kept);
    protected_pens.clear();
    for (const Pen& p : pens) protected_pens.push_back((p.flags & kProtected) != 0);
    pen_ids.rebuild(pens);
    pen_id = remap[pen_id];
  }
  // A restored cursor brings back colours saved without an underline style
  // or hyperlink: until those are set again, text is printed without them,
  // as in the interface's emulator.
  bool extras_off = false;
  Pen shown_pen() const {
    Pen p = pen;
    if (extras_off) {
      p.link = 0;
      p.underline = 0;
      p.underline_color = 0;
    }
    return p;
  }
  // After the pen changed: text takes it, erasing takes its background.
  void pen_changed() {
    const Pen shown = shown_pen();
    pen_id = intern(shown);
    Pen erase;
    erase.bg = pen.bg;
    std::uint16_t blank = pen_id;
    if (!(erase == shown)) {
      const std::uint64_t compacted = compactions;
      blank = intern(erase);
      if (compactions != compacted) pen_id = intern(shown);  // the compaction moved it
    }
    primary.blank.attr = blank;
    alternate.blank.attr = blank;
  }

  std::size_t history_capacity() const { return std::max(history_limit, held_limit); }
  void keep_history(std::size_t limit) {
    if (limit == history_limit && history.size() <= history_capacity()) return;
    history_limit = limit;
    while (history.size() > history_capacity()) drop_oldest();
    if (history.empty()) history.shrink_to_fit();
    scrolled_off = static_cast<std::int64_t>(history.size());
  }
  void drop_oldest() {
    if (held == history.size() && held > 0) {
      --held;
      held_dropped = true;
    }
    history.pop_front();
  }
  // A stored row as the screen has it: padded with erased cells.
  std::vector<Cell> history_cells(const HeldRow& h) const {
    std::vector<Cell> out(h.cells);
    out.resize(std::max(out.size(), static_cast<std::size_t>(primary.cols)), Cell{});
    return out;
  }
  // An erased cell without a look: ch 0, width 1, no marks, pen 0.
  static bool is_null(const Cell& c) {
    return std::bit_cast<std::uint64_t>(c) == std::bit_cast<std::uint64_t>(Cell{});
  }

  // Row `r` of the screen, or for r < 0 of the rows kept above the main one.
  struct RowView {
    const Cell* cells;
    int n;
    const std::vector<std::u32string>* combining;
    bool wrapped;
  };
  std::optional<RowView> view(int r) const {
    const Grid& g = grid();
    if (r >= 0 && r < g.rows) return RowView{g.row(r), g.cols, &g.combining, g.is_wrapped(r)};
    if (r >= 0 || on_alternate || static_cast<std::size_t>(-static_cast<std::int64_t>(r)) > history.size())
      return std::nullopt;
    const HeldRow& h = history[history.size() - static_cast<std::size_t>(-static_cast<std::int64_t>(r))];
    return RowView{h.cells.data(), std::min(static_cast<int>(h.cells.size()), g.cols), &h.combining,
                   h.wrapped};
  }

  void hold_row(int r) {
    const std::size_t capacity = history_capacity();
    if (capacity == 0) return;
    HeldRow out;
    if (history.size() >= capacity) {
      if (held == history.size()) held_dropped = true;
      out = std::move(history.front());
      history.pop_front();
      held = std::min(held, history.size());
    }
    const Grid& g = grid();
    const Cell* from = g.row(r);
    int n = g.cols;
    while (n > 0 && is_null(from[n - 1])) --n;
    out.cells.assign(from, from + n);
    out.combining.clear();
    // Without marks on the screen no cell refers to one.
    if (!g.combining.empty()) {
      for (Cell& c : out.cells) {
        if (c.combining == 0) continue;
        out.combining.push_back(g.combining[c.combining - 1]);
        c.combining = static_cast<std::uint16_t>(out.combining.size());
      }
    }
    out.wrapped = g.is_wrapped(r);
    history.push_back(std::move(out));
    scrolled_off = static_cast<std::int64_t>(history.size());
    if (held_limit > 0) held = std::min(held + 1, held_limit);
  }

  // Parser.
  State state = State::kGround;
  std::array<int, kMaxParams> params{};
  std::size_t param_count = 0;
  // Sub-parameters (after ':'): those of parameter i are
  // subs[sub_from[i] .. sub_from[i] + sub_count[i]); -1 for an empty one.
  std::array<int, kMaxSubParams> subs{};
  std::array<std::uint8_t, kMaxParams> sub_from{};
  std::array<std::uint8_t, kMaxParams> sub_count{};
  std::size_t sub_total = 0;
  bool in_sub = false;
  bool sub_open = false;  // digits now go to subs[sub_total - 1]
  std::string osc_data;   // the text of an OSC 8 or 133
  bool osc_overflow = false;
  bool param_started = false;
  char leader = 0;        // private marker of a CSI: ? > < =
  char intermediate = 0;  // the first intermediate byte, 0 if none
  int intermediates = 0;  // how many came: no control has more than one
  // The CSI's parameter and intermediate bytes as the output filter counts
  // them, and the last three, by which it knows a title report request.
  std::size_t csi_bytes = 0;
  std::array<char, 3> csi_tail{};
  std::size_t csi_controls = 0;  // C0 controls and DEL inside it
  int osc_number = 0;            // -1 once the command is known not to be a number
  bool osc_has_digit = false;
  bool osc_number_done = false;
  // The output filter gives up an OSC it removes once it has run past its
  // bound without an end, and what follows reaches the interface as text:
  // read it so here too. Bytes since the OSC began, and the bound (0: none).
  std::size_t osc_bytes = 0;
  std::size_t osc_give_up = 0;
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
    charsets = {};
    shift = 0;
    charset_in_use = 0;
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
    row = static_cast<int>(
        std::clamp<std::int64_t>(std::int64_t{r} + (origin_mode ? top : 0), min_row, max_row));
    col = std::clamp(c, 0, cols() - 1);
    wrap_pending = false;
  }
  void set_col(int c) {
    col = std::clamp(c, 0, cols() - 1);
    wrap_pending = false;
  }
  enum class Feed : std::uint8_t { kIndex, kLineFeed, kWrap };
  // A line feed: the new row is the old one's continuation when the text
  // wraps, and no longer one after a line feed control; an index leaves
  // the mark as it is.
  void linefeed(Feed feed = Feed::kIndex) {
    const bool wrapping = feed == Feed::kWrap;
    if (row == bottom) {
      if (!on_alternate && top == 0) hold_row(top);
      grid().scroll_up(top, bottom, 1);
      if (wrapping) grid().set_wrapped(row, true);
    } else if (row < rows() - 1) {
      ++row;
      if (feed != Feed::kIndex) grid().set_wrapped(row, wrapping);
    } else if (wrapping) {
      grid().set_wrapped(row, true);
    }
  }
  void wrap_line() {
    col = 0;
    linefeed(Feed::kWrap);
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
  int emulator_col() const { return wrap_pending ? cols() + (past_margin ? 1 : 0) : col; }

  // Insert and delete split no wide character: one cut at the cursor or
  // pushed to the margin goes whole.
  void insert_cells(int n) { insert_cells_at(row, col, n); }
  void delete_cells(int n) { delete_cells_at(row, col, n); }
  void insert_cells_at(int r, int at, int n) {
    Cell* line = grid().row(r);
    n = std::min(n, cols() - at);
    const Cell blank = grid().blank;
    if (at > 0 && line[at - 1].width == 2) line[at - 1] = blank;
    std::copy_backward(line + at, line + cols() - n, line + cols());
    std::fill(line + at, line + at + n, blank);
    if (line[cols() - 1].width == 2) line[cols() - 1] = blank;
  }
  void delete_cells_at(int r, int at, int n) {
    Cell* line = grid().row(r);
    n = std::min(n, cols() - at);
    std::copy(line + at + n, line + cols(), line + at);
    const Cell blank = grid().blank;
    std::fill(line + cols() - n, line + cols(), blank);
    if (at > 0 && line[at - 1].width == 2) line[at - 1] = blank;
    if (line[at].width == 0 && line[at].ch == 0) line[at] = blank;
  }

  void print(std::uint32_t ch) {
    ch = in_charset(charset_in_use, ch);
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
      print_alone(ch);
      return;
    }
    // Printing over a wide character's right half blanks its left half,
    // even when the character then wraps to the next line.
    if (!wrap_pending && col > 0 && grid().row(row)[col - 1].width == 2)
      grid().row(row)[col - 1] = pen_blank();
    if (wrap_pending) {
      // Without autowrap the character overwrites the last column.
      if (autowrap) wrap_line();
      wrap_pending = false;
    }
    if (width == 2 && col == cols() - 1) {
      if (!autowrap || cols() < 2) {
        // Dropped; a wide character's right half under the cursor goes.
        Cell& under = grid().row(row)[col];
        if (under.width == 0 && under.ch == 0) under = pen_blank();
        return;
      }
      grid().row(row)[col] = pen_blank();
      wrap_line();
    }
    if (insert_mode) insert_cells(width);
    Cell* line = grid().row(row);
    const std::uint16_t attr = pen_index();
    line[col] = Cell{ch, static_cast<std::uint8_t>(width), 0, attr};
    if (width == 2) line[col + 1] = Cell{0, 0, 0, attr};
    const int next = col + width;
    if (next < cols() && line[next].width == 0 && line[next].ch == 0) line[next] = pen_blank();
    advance(width);
  }
  // A zero-width character with nothing to join takes a column of its own,
  // as in the emulator, which moves one column on even past the margin.
  void print_alone(std::uint32_t ch) {
    int x = emulator_col();
    if (x > cols()) {
      if (autowrap) {
        wrap_line();
        x = 0;
      } else {
        x = cols() - 1;
      }
    }
    wrap_pending = false;
    Cell* line = grid().row(row);
    if (x < cols()) {
      if (x > 0 && line[x].width == 0 && line[x - 1].width == 2) line[x - 1] = pen_blank();
      line[x] = Cell{ch, 0, 0, pen_index()};
    }
    ++x;
    if (x < cols()) {
      col = x;
      if (line[x].width == 0 && line[x].ch == 0) line[x] = pen_blank();
    } else {
      col = cols() - 1;
      wrap_pending = true;
      past_margin = x > cols();
    }
  }

  // Past the last column the cursor stays on it with a wrap pending, with
  // autowrap on or off: the emulator counts it one column further.
  void advance(int width) {
    if (col + width >= cols()) {
      col = cols() - 1;
      wrap_pending = true;
      past_margin = false;
    } else {
      col += width;
    }
  }

  // How many of the first `limit` bytes at `p` are printable ASCII; 16 at
  // a time where they fit.
  static int printable_run(const std::uint8_t* p, std::ptrdiff_t limit) {
    std::ptrdiff_t n = 0;
#if defined(__SSE2__)
    // Shifted by 0x60, printable bytes are the signed ones below -33.
    const __m128i shift = _mm_set1_epi8(0x60);
    const __m128i bound = _mm_set1_epi8(-33);
    for (; n + 16 <= limit; n += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
      const auto printable = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(bytes, shift), bound)));
      if (printable != 0xFFFF) return static_cast<int>(n + std::countr_one(printable));
    }
#endif
    while (n < limit && p[n] >= 0x20 && p[n] < 0x7F) ++n;
    return static_cast<int>(n);
  }

  // Prints a run of ASCII text at once: the common case of shell output.
  const std::uint8_t* print_ascii_run(const std::uint8_t* p, const std::uint8_t* end) {
    if (insert_mode || charset_in_use != 0) {
      print(*p);
      return p + 1;
    }
    while (p != end && *p >= 0x20 && *p < 0x7F) {
      if (wrap_pending) {
        // Without autowrap the text overwrites the last column.
        if (autowrap) wrap_line();
        wrap_pending = false;
      }
      Cell* line = grid().row(row);
      if (col > 0 && line[col].width == 0 && line[col - 1].width == 2) line[col - 1] = pen_blank();
      const std::uint16_t attr = pen_index();
      const int n = printable_run(p, std::min<std::ptrdiff_t>(cols() - col, end - p));
      // Stored as words, the character shifted into place: the compiler
      // writes several at a time (a cell's bit-fields it builds one by one).
      const auto blank = std::bit_cast<CellWord>(Cell{0, 1, 0, attr});
      const int shift = std::countr_zero(std::bit_cast<CellWord>(Cell{1, 1, 0, attr}) ^ blank);
      auto* cells = reinterpret_cast<CellWord*>(line + col);
      for (int i = 0; i < n; ++i) cells[i] = blank | CellWord{p[i]} << shift;
      const int last = col + n;
      if (last < cols() && line[last].width == 0 && line[last].ch == 0) line[last] = pen_blank();
      if (n > 0) preceding = 1;
      p += n;
      if (last >= cols()) {
        col = cols() - 1;
        wrap_pending = true;
        past_margin = false;
        if (!autowrap) {
          // Without wrapping, the rest of the run overwrites the last column.
          while (p != end && *p >= 0x20 && *p < 0x7F) line[col] = Cell{*p++, 1, 0, attr};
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
  void erase_display(int mode, Grid::Protected selective = nullptr) {
    Grid& g = grid();
    if (mode == 0) {
      g.erase_cells(row, emulator_col(), cols(), selective);
      if (emulator_col() == 0) g.set_wrapped(row, false);
      g.clear_rows(row + 1, rows(), selective);
    } else if (mode == 1) {
      g.clear_rows(0, row, selective);
      g.erase_cells(row, 0, emulator_col() + 1, selective);
      g.set_wrapped(row, false);
      // Erased to its end, the row no longer goes on in the next.
      if (emulator_col() + 1 >= cols() && row + 1 < rows()) g.set_wrapped(row + 1, false);
    } else if (mode == 2) {
      g.clear_rows(0, rows(), selective);
    }
    // 3 clears only the scrollback: the rows kept, and the interface's.
    // The scrollback belongs to the main screen: on the alternate one,
    // which has none, 3 does nothing.
    if (mode == 3 && !on_alternate) {
      history.clear();
      held = 0;
      scrolled_off = 0;
      if (held_limit > 0) scrollback_cleared = true;
    }
  }
  void erase_line(int mode, Grid::Protected selective = nullptr) {
    if (mode == 0) {
      grid().erase_cells(row, emulator_col(), cols(), selective);
      if (emulator_col() == 0) grid().set_wrapped(row, false);
    }
    if (mode == 1) grid().erase_cells(row, 0, emulator_col() + 1, selective);
    if (mode == 2) {
      grid().erase_cells(row, 0, cols(), selective);
      grid().set_wrapped(row, false);
    }
  }

  void set_cursor_style(int p) {
    if (p == 0) {
      cursor_shape = 0;
      cursor_blink = -1;
    } else {
      if (p <= 6) cursor_shape = (p + 1) / 2;
      cursor_blink = p % 2;
    }
  }

  // Columns of the scroll region's rows move right by n from column `at`
  // (left for a negative n), blanks coming in; nothing happens with the
  // cursor outside the region.
  void shift_columns(int at, int n) {
    if (row < top || row > bottom) return;
    for (int r = top; r <= bottom; ++r) {
      if (n > 0)
        insert_cells_at(r, at, n);
      else
        delete_cells_at(r, at, -n);
      grid().set_wrapped(r, false);
    }
  }

  // The cursor kept on the screen, or in the margins in origin mode.
  void restrict_cursor() {
    row = std::clamp(row, origin_mode ? top : 0, origin_mode ? bottom : rows() - 1);
  }
  // A relative move. In origin mode the interface's emulator adds the top
  // margin to the row once more, and so it is done here.
  void move_by(std::int64_t dr, std::int64_t dc) {
    restrict_cursor();
    std::int64_t r = row + dr + (origin_mode ? top : 0);
    row = static_cast<int>(
        std::clamp<std::int64_t>(r, origin_mode ? top : 0, origin_mode ? bottom : rows() - 1));
    col = static_cast<int>(std::clamp<std::int64_t>(col + dc, 0, cols() - 1));
    wrap_pending = false;
  }
  // CUU and CUD stop at the margin the cursor is inside of.
  void move_up(int n) {
    restrict_cursor();
    const int to_top = row - top;
    move_by(-(to_top >= 0 ? std::min(to_top, n) : n), 0);
  }
  void move_down(int n) {
    restrict_cursor();
    const int to_bottom = bottom - row;
    move_by(to_bottom >= 0 ? std::min(to_bottom, n) : n, 0);
  }

  void save_cursor() {
    grid().saved = {pen, row, on_alternate ? 0 : scrolled_off, col, charset_in_use};
  }
  void invoke_set(int g) {
    shift = g;
    charset_in_use = charsets[static_cast<std::size_t>(g)];
  }
  void designate_set(int g, char set) {
    if (set == 'B') set = 0;
    charsets[static_cast<std::size_t>(g)] = set;
    if (shift == g) charset_in_use = set;
  }
  void restore_cursor() {
    const SavedCursor& s = grid().saved;
    const std::int64_t gone = on_alternate ? 0 : scrolled_off - s.scrolled_off;
    // Kept in the margins when origin mode is on, whichever mode it was
    // saved in.
    row = static_cast<int>(std::clamp<std::int64_t>(s.row - gone, origin_mode ? top : 0,
                                                    origin_mode ? bottom : rows() - 1));
    col = std::clamp(s.col, 0, cols() - 1);
    // The cursor comes back on the last column, not past it.
    wrap_pending = false;
    charset_in_use = s.charset;
    // Colours and flags come back; underline colour and hyperlink stay.
    pen.fg = s.pen.fg;
    pen.bg = s.pen.bg;
    pen.flags = s.pen.flags;
    // The underline comes back as a flag; its style is the current one.
    if (s.pen.underline == 0) pen.underline = 0;
    extras_off = s.pen.underline == 0 && s.pen.link == 0;
    pen_changed();
  }
  // 1049 also saves the cursor on the way in and restores it on the way out,
  // even when the screen does not change (as xterm does).
  void set_alternate(bool on, bool keep_cursor) {
    if (on && keep_cursor) save_cursor();
    if (on != on_alternate) {
      on_alternate = on;
      // The alternate screen starts empty and without margins every time it
      // is entered; its saved cursor stays from the last time.
      if (on) {
        const SavedCursor kept = alternate.saved;
        main_row = row;
        alternate.reset(primary.cols, primary.rows);
        alternate.saved = kept;
        primary_top = top;
        primary_bottom = bottom;
        top = 0;
        bottom = rows() - 1;
      } else {
        top = primary_top;
        bottom = primary_bottom;
      }
    }
    if (!on && keep_cursor) restore_cursor();
  }

  // DECALN as the interface's emulator does it: E in the current colours
  // and flags (without underline style or hyperlink) from the cursor's
  // homed row down, unwrapped; the cursor goes home, the margins stay.
  void screen_alignment() {
    move_to(0, 0);
    Pen look;
    look.fg = pen.fg;
    look.bg = pen.bg;
    look.flags = pen.flags;
    const Cell e{'E', 1, 0, intern(look)};
    for (int r = row; r < rows(); ++r) {
      std::fill(grid().row(r), grid().row(r) + cols(), e);
      grid().set_wrapped(r, false);
    }
  }

  // ---- parser ----

  int param(std::size_t i, int fallback) const {
    return i < param_count && params[i] != 0 ? params[i] : fallback;
  }
  int raw_param(std::size_t i) const { return i < param_count ? params[i] : 0; }

  void clear_sequence() {
    param_count = 0;
    param_started = false;
    sub_total = 0;
    in_sub = false;
    sub_open = false;
    leader = 0;
    intermediate = 0;
    intermediates = 0;
    csi_bytes = 0;
    csi_tail = {};
    csi_controls = 0;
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
        linefeed(Feed::kLineFeed);
        wrap_pending = false;
        break;
      case 0x0D:  // CR
        col = 0;
        wrap_pending = false;
        break;
      case 0x0E:  // SO
        invoke_set(1);
        break;
      case 0x0F:  // SI
        invoke_set(0);
        break;
      default:
        break;
    }
  }

  // The character sets the emulator knows by name.
  static bool is_charset(std::uint8_t final) {
    return std::string_view("0AB4C5RQKYE6ZH7=").find(static_cast<char>(final)) !=
           std::string_view::npos;
  }

  void escape_dispatch(std::uint8_t final) {
    preceding = 0;
    if (intermediates > 1) return;  // no control has two
    if (intermediate == '%') {
      if (final == '@' || final == 'G') {
        invoke_set(0);
        designate_set(0, 0);
      }
      return;
    }
    if (const auto g = std::string_view("()*+-.").find(intermediate);
        intermediate != 0 && g != std::string_view::npos) {
      static constexpr std::array<int, 6> kSet = {0, 1, 2, 3, 1, 2};
      if (is_charset(final)) designate_set(kSet[g], static_cast<char>(final));
      return;
    }
    if (intermediate == '#') {
      if (final == '8') screen_alignment();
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
      case 'n':
      case '}':
        invoke_set(2);
        break;
      case 'o':
      case '|':
        invoke_set(3);
        break;
      case '~':
        invoke_set(1);
        break;
      case '=':
        app_keypad = true;
        break;
      case '>':
        app_keypad = false;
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
        case 1:
          app_cursor = on;
          break;
        case 2:
          if (on) {
            for (int g = 0; g < 4; ++g) designate_set(g, 0);
          }
          break;
        case 6:
          origin_mode = on;
          move_to(0, 0);
          break;
        case 7:
          autowrap = on;
          break;
        case 12:
          blink_option = on ? 1 : 0;
          break;
        case 25:
          cursor_hidden = !on;
          break;
        case 45:
          reverse_wrap = on;
          break;
        case 66:
          app_keypad = on;
          break;
        case 9:
        case 1000:
        case 1002:
        case 1003:
          mouse_protocol = on ? mode : 0;
          break;
        case 1004:
          send_focus = on;
          break;
        case 1006:
        case 1016:
          mouse_encoding = on ? mode : 0;
          break;
        case 2004:
          bracketed_paste = on;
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

  std::span<const int> sub_params(std::size_t i) const {
    if (i >= param_count || sub_count[i] == 0) return {};
    return {subs.data() + sub_from[i], sub_count[i]};
  }

  static std::uint32_t color_with(std::uint32_t color, int mode, int c1, int c2, int c3) {
    if (mode == 2)
      return kColorRgb |
             static_cast<std::uint32_t>((c1 & 0xFF) << 16 | (c2 & 0xFF) << 8 | (c3 & 0xFF));
    if (mode == 5) return kColorP256 | static_cast<std::uint32_t>(c1 & 0xFF);
    return color;
  }
  // 38, 48 or 58 at parameter `pos`, in the forms with ';' and with ':';
  // answers how many parameters after `pos` it took.
  std::size_t extract_color(std::size_t pos) {
    // [target, mode, colour space (ignored), v1, v2, v3]
    std::array<int, 6> accu{0, 0, -1, 0, 0, 0};
    std::size_t space = 0;
    std::size_t advance = 0;
    do {
      accu[advance + space] = params[pos + advance];
      if (auto sub = sub_params(pos + advance); !sub.empty()) {
        std::size_t i = 0;
        do {
          if (accu[1] == 5) space = 1;
          // The colour space can shift the last write past the end (as
          // "38:5:1:2"); the page's emulator drops such a write.
          if (const std::size_t at = advance + i + 1 + space; at < accu.size()) accu[at] = sub[i];
        } while (++i < sub.size() && i + advance + 1 + space < accu.size());
        break;
      }
      if ((accu[1] == 5 && advance + space >= 2) || (accu[1] == 2 && advance + space >= 5)) break;
      if (accu[1] != 0) space = 1;
    } while (++advance + pos < param_count && advance + space < accu.size());
    for (std::size_t i = 2; i < accu.size(); ++i)
      if (accu[i] == -1) accu[i] = 0;
    std::uint32_t* target = accu[0] == 38   ? &pen.fg
                            : accu[0] == 48 ? &pen.bg
                                            : &pen.underline_color;
    *target = color_with(*target, accu[1], accu[3], accu[4], accu[5]);
    return advance;
  }

  void set_underline(int style) {
    if (style < 0 || style > 5) style = 1;
    pen.underline = static_cast<std::uint8_t>(style);
  }

  void sgr() {
    const std::size_t n = std::max<std::size_t>(param_count, 1);
    for (std::size_t i = 0; i < n; ++i) {
      const int p = raw_param(i);
      // An underline colour alone does not bring the extras back.
      if (p == 0 || p == 4 || p == 21 || p == 24 || p == 59) extras_off = false;
      if (p >= 30 && p <= 37) {
        pen.fg = kColorP16 | static_cast<std::uint32_t>(p - 30);
      } else if (p >= 40 && p <= 47) {
        pen.bg = kColorP16 | static_cast<std::uint32_t>(p - 40);
      } else if (p >= 90 && p <= 97) {
        pen.fg = kColorP16 | static_cast<std::uint32_t>(p - 90 + 8);
      } else if (p >= 100 && p <= 107) {
        pen.bg = kColorP16 | static_cast<std::uint32_t>(p - 100 + 8);
      } else {
        switch (p) {
          case 0: {
            const std::uint32_t link = pen.link;  // a reset does not end a hyperlink
            pen = Pen{};
            pen.link = link;
            break;
          }
          case 1:
            pen.flags |= kBold;
            break;
          case 2:
            pen.flags |= kDim;
            break;
          case 3:
            pen.flags |= kItalic;
            break;
          case 4: {
            auto sub = sub_params(i);
            set_underline(sub.empty() ? 1 : sub[0]);
            break;
          }
          case 5:
            pen.flags |= kBlink;
            break;
          case 7:
            pen.flags |= kInverse;
            break;
          case 8:
            pen.flags |= kInvisible;
            break;
          case 9:
            pen.flags |= kStrike;
            break;
          case 21:
            set_underline(2);
            break;
          case 22:
            pen.flags &= ~(kBold | kDim);
            break;
          case 23:
            pen.flags &= ~kItalic;
            break;
          case 24:
            pen.underline = 0;
            break;
          case 25:
            pen.flags &= ~kBlink;
            break;
          case 27:
            pen.flags &= ~kInverse;
            break;
          case 28:
            pen.flags &= ~kInvisible;
            break;
          case 29:
            pen.flags &= ~kStrike;
            break;
          case 39:
            pen.fg = 0;
            break;
          case 49:
            pen.bg = 0;
            break;
          case 38:
          case 48:
          case 58:
            i += extract_color(i);
            break;
          case 53:
            pen.flags |= kOverline;
            break;
          case 55:
            pen.flags &= ~kOverline;
            break;
          case 59:
            pen.underline_color = 0;
            break;
          default:
            break;
        }
      }
    }
    pen_changed();
  }

  // DECSTR, as the interface's emulator does it.
  void soft_reset() {
    cursor_hidden = false;
    top = 0;
    bottom = rows() - 1;
    pen = Pen{};
    extras_off = false;
    pen_changed();
    insert_mode = false;
    app_cursor = false;
    app_keypad = false;
    bracketed_paste = false;
    origin_mode = false;
    reverse_wrap = false;
    send_focus = false;
    autowrap = true;
    cursor_shape = 0;
    cursor_blink = -1;
    charsets = {};
    shift = 0;
    charset_in_use = 0;
    grid().saved = SavedCursor{};
    grid().saved.scrolled_off = on_alternate ? 0 : scrolled_off;
  }

  void csi_dispatch(std::uint8_t final) {
    if (csi_filtered(final)) return;  // never seen by the interface
    const int repeat_width = std::exchange(preceding, 0);
    // Every control known has at most one intermediate, and none has both
    // an intermediate and a private marker.
    if (intermediates > 1 || (leader != 0 && intermediate != 0)) return;
    if (intermediate != 0) {
      const int n = param(0, 1);
      switch (intermediate << 8 | final) {
        case ' ' << 8 | 'q':  // DECSCUSR
          set_cursor_style(raw_param(0));
          break;
        case '!' << 8 | 'p':
          soft_reset();
          break;
        case ' ' << 8 | '@':  // SL
          shift_columns(0, -n);
          break;
        case ' ' << 8 | 'A':  // SR
          shift_columns(0, n);
          break;
        case '\'' << 8 | '}':  // DECIC
          shift_columns(emulator_col() % cols(), n);
          break;
        case '\'' << 8 | '~':  // DECDC
          shift_columns(emulator_col() % cols(), -n);
          break;
        case '"' << 8 | 'q':  // DECSCA
          if (raw_param(0) == 1) pen.flags |= kProtected;
          if (raw_param(0) == 0 || raw_param(0) == 2) pen.flags &= ~kProtected;
          pen_changed();
          break;
        default:
          break;
      }
      return;
    }
    if (leader == '?') {
      if (final == 'h' || final == 'l') set_mode(final == 'h');
      // Selective erase: what DECSCA protected stays.
      if (final == 'J') erase_display(raw_param(0), &protected_pens);
      if (final == 'K') erase_line(raw_param(0), &protected_pens);
      return;
    }
    if (leader != 0) return;
    if (final == 'h' || final == 'l') {
      set_mode(final == 'h');
      return;
    }
    if (final == 'm') {
      sgr();
      return;
    }
    const int n = param(0, 1);
    switch (final) {
      case '@':
        wrap_pending = false;
        insert_cells(n);
        break;
      case 'A':
        move_up(n);
        break;
      case 'B':
        move_down(n);
        break;
      case 'e':  // VPR: past the margins, to the screen's edge
        move_by(n, 0);
        break;
      case 'C':
      case 'a':
        move_by(0, n);
        break;
      case 'D':
        move_by(0, -std::int64_t{n});
        break;
      case 'E':
        move_down(n);
        col = 0;
        break;
      case 'F':
        move_up(n);
        col = 0;
        break;
      case 'G':
      case '`':
        // The row stays, but for the top margin added in origin mode.
        if (origin_mode) row = std::clamp(row + top, top, bottom);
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
      case 'T': {
        // Rows scrolled down into view come without the background.
        const Cell blank = std::exchange(grid().blank, Cell{});
        grid().scroll_down(top, bottom, n);
        grid().blank = blank;
        break;
      }
      case 'X':
        wrap_pending = false;
        grid().erase_cells(row, col, col + std::min(n, cols()));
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

  bool osc_kept() const { return osc_number_done && (osc_number == 8 || osc_number == 133); }
  void osc_put(std::uint32_t cp) {
    if (!osc_kept() || osc_overflow) return;
    if (osc_data.size() >= kMaxOscData) {
      osc_overflow = true;
      return;
    }
    append_utf8(osc_data, cp);
  }

  // The OSC's number ends: the filter knows from it whether it removes the
  // OSC, and so how long it waits for its end.
  void end_osc_number() { osc_give_up = dropped_osc_limit(static_cast<std::uint16_t>(osc_number)); }

  // Past the filter's bound the OSC is over and `cp` is read as output.
  bool osc_given_up(std::uint32_t cp) {
    if (osc_give_up == 0 || osc_bytes <= osc_give_up) return false;
    osc_data.clear();
    osc_overflow = false;
    state = State::kGround;
    code_point(cp);
    return true;
  }

  // Whether the filter takes this OSC out, so that the interface never sees
  // it end.
  [[nodiscard]] bool osc_removed() const {
    if (!osc_number_done && osc_number >= 0)
      return dropped_osc_limit(static_cast<std::uint16_t>(osc_number)) > 0;
    return osc_give_up > 0;
  }

  void osc_end() {
    if (!osc_removed()) preceding = 0;
    if (osc_number_done && (osc_number == 0 || osc_number == 2)) title_seen = true;
    if (osc_number_done && osc_number == 133 && !osc_data.empty()) {
      const char mark = osc_data[0];
      if (mark >= 'A' && mark <= 'D') prompt_mark = mark;
    }
    if (osc_number_done && osc_number == 8 && !osc_overflow) hyperlink(osc_data);
    osc_data.clear();
    osc_overflow = false;
  }

  // OSC 8: "params;uri" opens a link (params may hold "id=..."), ";" ends it.
  void hyperlink(std::string_view data) {
    const auto semi = data.find(';');
    if (semi == std::string_view::npos) return;
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    };
    const std::string_view params_text = trim(data.substr(0, semi));
    const std::string_view uri = data.substr(semi + 1);
    if (!uri.empty() || params_text.empty()) extras_off = false;
    if (uri.empty()) {
      if (!params_text.empty()) return;
      pen.link = 0;
      pen_changed();
      return;
    }
    Link link{"", std::string(uri)};
    for (std::size_t at = 0; at <= params_text.size();) {
      const auto colon = std::min(params_text.find(':', at), params_text.size());
      const std::string_view part = params_text.substr(at, colon - at);
      if (part.starts_with("id=")) {
        link.id = std::string(part.substr(3));
        break;
      }
      at = colon + 1;
    }
    std::uint32_t id = 0;
    if (auto it = std::find(links.begin(), links.end(), link);
        it != links.end() && !link.id.empty()) {
      id = static_cast<std::uint32_t>(it - links.begin()) + 1;
    } else if (links.size() < kMaxLinks) {
      links.push_back(std::move(link));
      id = static_cast<std::uint32_t>(links.size());
    }
    pen.link = id;
    pen_changed();
  }

  // Bytes are decoded as UTF-8 first, in every state, and the parser runs
  // on code points, so an encoded C1 control acts as one and invalid bytes
  // are dropped, as in the interface's emulator.
  void feed(const std::uint8_t* p, const std::uint8_t* end) {
    while (p != end) {
      const std::uint8_t b = *p;
      if (state == State::kOsc || state == State::kOscEscape) {
        ++osc_bytes;
        // Given up inside a character: the filter resumes with its
        // continuation bytes, which no decoder reads.
        if (utf8_need > 0 && state == State::kOsc && osc_give_up > 0 && osc_bytes > osc_give_up) {
          utf8_need = 0;
          osc_data.clear();
          osc_overflow = false;
          state = State::kGround;
        }
      }
      if (utf8_need > 0) {
        if (b >= utf8_lo && b <= utf8_hi) {
          utf8_cp = (utf8_cp << 6) | (b & 0x3F);
          utf8_lo = 0x80;
          utf8_hi = 0xBF;
          ++p;
          // The emulator's decoder drops a byte-order mark wherever it comes.
          if (--utf8_need == 0 && utf8_cp != kByteOrderMark) code_point(utf8_cp);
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
      if (state == State::kCsiParam && is_param_byte(b)) {
        p = param_run(p, end);
        continue;
      }
      if (state == State::kGround && b >= 0xC2 && b <= 0xF4) {
        // A whole character in text, read at once; anything else byte by byte below.
        if (const auto* after = whole_character(p, end)) {
          if (utf8_cp != kByteOrderMark) code_point(utf8_cp);
          p = after;
          continue;
        }
      }
      ++p;
      if (b < 0x80) {
        if (state != State::kGround)
          step(b);  // the common case inside a sequence
        else
          code_point(b);
      } else if (b >= 0xC2 && b <= 0xF4) {
        utf8_need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        utf8_cp = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
        utf8_lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        utf8_hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
      }
    }
  }

  // Past the well-formed character at `p` (its code point in utf8_cp), or
  // null when it is cut off or ill-formed there.
  const std::uint8_t* whole_character(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t b = *p;
    const int need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    if (end - p <= need) return nullptr;
    const std::uint8_t lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi) return nullptr;
    std::uint32_t cp = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
    cp = (cp << 6) | (p[1] & 0x3F);
    for (int i = 2; i <= need; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return nullptr;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    utf8_cp = cp;
    return p + need + 1;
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
        // The filter ends a passed OSC with BEL before it.
        if (state == State::kOsc && !osc_removed()) osc_end();
        clear_sequence();
        state = State::kCsiParam;
        return;
      case 0x9D:  // OSC
        if (state == State::kOsc && !osc_removed()) osc_end();
        start_osc();
        return;
      case 0x90:  // DCS
        clear_sequence();
        state = State::kDcsEntry;
        return;
      case 0x98:  // SOS
      case 0x9E:  // PM
      case 0x9F:  // APC
        state = State::kSosPmApc;
        return;
      case 0x9C:  // ST
        if (state == State::kOsc) osc_end();
        if (state == State::kDcsBody) preceding = 0;
        state = State::kGround;
        return;
      default:
        break;
    }
    // Acted on: a mark after it joins nothing.
    preceding = 0;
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

  void start_osc() {
    osc_number = 0;
    osc_has_digit = false;
    osc_number_done = false;
    osc_data.clear();
    osc_overflow = false;
    osc_bytes = 0;
    osc_give_up = 0;
    state = State::kOsc;
  }

  [[nodiscard]] bool is_string() const {
    return state == State::kDcsEntry || state == State::kDcsParam ||
           state == State::kDcsIntermediate || state == State::kDcsIgnore ||
           state == State::kDcsBody || state == State::kSosPmApc;
  }

  // A byte of a DCS's head or of a string's body.
  void string_byte(std::uint8_t b) {
    if (b == 0x1B) {
      // Ending a DCS body acts at once; SOS, PM and APC end with the
      // escape after it. The filter ends the string in place of an escape
      // it takes out, so the string ends here whatever comes next.
      if (state == State::kDcsBody) preceding = 0;
      clear_sequence();
      state = State::kEscape;
      return;
    }
    if (b < 0x20 || b == 0x7F) return;  // ignored inside
    const bool param = b >= 0x30 && b <= 0x3B;
    const bool marker = b >= 0x3C && b <= 0x3F;
    const bool inter = b <= 0x2F;
    const bool final = b >= 0x40;
    switch (state) {
      case State::kDcsEntry:
        state = inter ? State::kDcsIntermediate : final ? State::kDcsBody : State::kDcsParam;
        break;
      case State::kDcsParam:
        if (marker) state = State::kDcsIgnore;
        if (inter) state = State::kDcsIntermediate;
        if (final) state = State::kDcsBody;
        break;
      case State::kDcsIntermediate:
        if (param || marker) state = State::kDcsIgnore;
        if (final) state = State::kDcsBody;
        break;
      default:
        break;
    }
  }

  // One code point of an escape sequence or string.
  void step(std::uint32_t cp) {
    // Text beyond ASCII belongs to an OSC, a DCS body or a malformed DCS
    // head; anywhere else it ends the sequence or string, unread.
    if (cp >= 0xA0) {
      if (state == State::kOsc && !osc_number_done && osc_number >= 0) {
        end_osc_number();
        osc_number = -1;
      }
      if (state == State::kOsc && osc_given_up(cp)) return;
      if (state == State::kOsc) osc_put(cp);
      if (state != State::kOsc && state != State::kCsiIgnore && state != State::kDcsIgnore &&
          state != State::kDcsBody)
        state = State::kGround;
      return;
    }
    const auto b = static_cast<std::uint8_t>(cp);
    // CAN and SUB abort any sequence and act; ESC starts a new one, except
    // inside strings, where it may begin the terminator.
    if (b == 0x18 || b == 0x1A) {
      preceding = 0;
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
        } else if ((b == 'c' || b == 'Z') && state == State::kEscape) {
          // The output filter takes ESC c and ESC Z out wherever they come:
          // the interface never sees them.
          state = State::kGround;
        } else if (b < 0x20) {
          execute(b);
        } else if (b == 0x7F) {
          // ignored
        } else if (b <= 0x2F) {
          if (intermediate == 0) intermediate = static_cast<char>(b);
          ++intermediates;
          state = State::kEscapeIntermediate;
        } else if (state == State::kEscape && b == '[') {
          state = State::kCsiParam;
        } else if (state == State::kEscape && b == ']') {
          start_osc();
        } else if (state == State::kEscape && b == 'P') {
          state = State::kDcsEntry;
        } else if (state == State::kEscape && (b == 'X' || b == '^' || b == '_')) {
          state = State::kSosPmApc;
        } else {
          escape_dispatch(b);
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
        } else if (b < 0x20) {
          // Ignored inside, even between the number's digits.
        } else if (!osc_number_done && osc_number >= 0 && b >= '0' && b <= '9') {
          osc_number = std::min(osc_number * 10 + (b - '0'), kMaxOscNumber);
          osc_has_digit = true;
        } else if (!osc_number_done && osc_number >= 0) {
          end_osc_number();
          if (b == ';') {
            osc_number_done = true;
            if (!osc_has_digit) osc_number = -1;
          } else {
            osc_number = -1;
          }
        } else if (osc_given_up(b)) {
          return;
        } else if (osc_number_done && b >= 0x20) {
          osc_put(b);
        }
        break;
      case State::kOscEscape:
        if (b == '\\') {
          osc_end();
          state = State::kGround;
        } else {
          // Not a terminator: the ESC ended the OSC and begins a sequence.
          osc_end();
          clear_sequence();
          state = State::kEscape;
          step(b);
        }
        break;
      case State::kDcsEntry:
      case State::kDcsParam:
      case State::kDcsIntermediate:
      case State::kDcsIgnore:
      case State::kDcsBody:
      case State::kSosPmApc:
        string_byte(b);
        break;
    }
  }

  // Digits, ';' and ':', read alike in a control sequence's parameters.
  static bool is_param_byte(std::uint8_t b) { return b >= '0' && b <= ';'; }
  // Opens the next parameter, empty; past kMaxParams the rest are ignored.
  // Its slots are cleared here, not all of them for every sequence.
  void next_param() {
    if (param_count > kMaxParams) return;
    if (++param_count > kMaxParams) return;
    params[param_count - 1] = 0;
    sub_count[param_count - 1] = 0;
  }
  void param_byte(std::uint8_t b) {
    if (param_count == 0) next_param();
    param_started = true;
    if (b == ';') {
      next_param();
      in_sub = false;
    } else if (b == ':') {
      in_sub = true;
      sub_open = param_count <= kMaxParams && sub_total < kMaxSubParams;
      if (sub_open) {
        const std::size_t i = param_count - 1;
        if (sub_count[i] == 0) sub_from[i] = static_cast<std::uint8_t>(sub_total);
        subs[sub_total++] = -1;
        ++sub_count[i];
      }
    } else if (in_sub) {
      if (sub_open) {
        int& value = subs[sub_total - 1];
        value = static_cast<int>(std::min<std::int64_t>(
            std::int64_t{std::max(value, 0)} * 10 + (b - '0'), kMaxParamValue));
      }
    } else if (param_count <= kMaxParams) {
      int& value = params[param_count - 1];
      value = static_cast<int>(
          std::min<std::int64_t>(std::int64_t{value} * 10 + (b - '0'), kMaxParamValue));
    }
  }
  // A run of parameter bytes at once, as csi_byte reads each: colour output
  // is mostly these.
  const std::uint8_t* param_run(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* const from = p;
    while (p != end && is_param_byte(*p)) param_byte(*p++);
    csi_bytes += static_cast<std::size_t>(p - from);
    for (const std::uint8_t* q = p - std::min<std::ptrdiff_t>(p - from, 3); q != p; ++q)
      csi_tail = {csi_tail[1], csi_tail[2], static_cast<char>(*q)};
    return p;
  }

  void csi_byte(std::uint8_t b) {
    if (b == 0x1B) {
      clear_sequence();
      state = State::kEscape;
      return;
    }
    if (b < 0x20 || b == 0x7F) {
      ++csi_controls;
      if (b != 0x7F) execute(b);  // C0 controls act inside a control sequence
      return;
    }
    if (b <= 0x3F) {
      ++csi_bytes;
      csi_tail = {csi_tail[1], csi_tail[2], static_cast<char>(b)};
    }
    if (state == State::kCsiIgnore) {
      if (b >= 0x40 && b <= 0x7E) state = State::kGround;
      return;
    }
    if (is_param_byte(b) && state == State::kCsiParam) {
      param_byte(b);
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
      ++intermediates;
      state = State::kCsiIntermediate;
      return;
    }
    if (b >= 0x40 && b <= 0x7E) {
      param_count = std::min(param_count, kMaxParams);
      csi_dispatch(b);
      state = State::kGround;
      return;
    }
    state = State::kCsiIgnore;  // a parameter byte after an intermediate
  }

  // CSI 21 t, which the filter takes out unless it let the CSI go as it
  // came (past its bounds on parameter bytes and controls held).
  [[nodiscard]] bool csi_filtered(std::uint8_t final) const {
    if (final != 't' || csi_bytes > AnsiFilter::kMaxCsiParamBytes ||
        csi_controls >= AnsiFilter::kMaxEscapeControls)
      return false;
    if (csi_bytes == 2) return csi_tail[1] == '2' && csi_tail[2] == '1';
    return csi_bytes > 2 && csi_tail[0] == ';' && csi_tail[1] == '2' && csi_tail[2] == '1';
  }

  // ---- the catch-up: this state as bytes for the interface's emulator ----

  static void put_color(std::string& out, std::uint32_t color, int base, int bright_base) {
    const std::uint32_t v = color & 0xFFFFFF;
    switch (color & kColorMode) {
      case kColorP16:
        out += ';' + std::to_string(v < 8 ? base + static_cast<int>(v)
                                          : bright_base + static_cast<int>(v) - 8);
        break;
      case kColorP256:
        out += ';' + std::to_string(base + 8) + ";5;" + std::to_string(v);
        break;
      case kColorRgb:
        out += ';' + std::to_string(base + 8) + ";2;" + std::to_string(v >> 16) + ';' +
               std::to_string((v >> 8) & 0xFF) + ';' + std::to_string(v & 0xFF);
        break;
      default:
        break;
    }
  }
  static void put_sgr(std::string& out, const Pen& p) {
    out += "\x1b[0";
    static constexpr std::array<std::pair<std::uint16_t, const char*>, 8> kFlags{{
        {kBold, ";1"},
        {kDim, ";2"},
        {kItalic, ";3"},
        {kBlink, ";5"},
        {kInverse, ";7"},
        {kInvisible, ";8"},
        {kStrike, ";9"},
        {kOverline, ";53"},
    }};
    for (auto [flag, text] : kFlags)
      if (p.flags & flag) out += text;
    if (p.underline == 1) out += ";4";
    if (p.underline > 1) out += ";4:" + std::to_string(p.underline);
    put_color(out, p.fg, 30, 90);
    put_color(out, p.bg, 40, 100);
    put_color(out, p.underline_color, 50, 50);
    out += 'm';
    if (p.flags & kProtected) out += "\x1b[1\"q";
  }
  void put_link(std::string& out, std::uint32_t link) const {
    out += "\x1b]8;";
    if (link != 0) {
      const Link& l = links[link - 1];
      if (!l.id.empty()) out += "id=" + l.id;
      out += ';' + l.uri;
    } else {
      out += ';';
    }
    out += "\x1b\\";
  }
  static void put_csi(std::string& out, int n, char final) {
    out += "\x1b[" + std::to_string(n) + final;
  }
  static void put_cup(std::string& out, int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
  }

  // What the rows are drawn with so far.
  struct Drawing {
    std::uint16_t attr = 0;
    std::uint32_t link = 0;
  };
  void draw_pen(std::string& out, Drawing& d, std::uint16_t attr) const {
    if (attr == d.attr) return;
    const Pen& p = pens[attr];
    if (p.link != d.link) {
      put_link(out, p.link);
      d.link = p.link;
    }
    put_sgr(out, p);
    d.attr = attr;
  }
  // One row from the cursor at its start; `runs_on` when the next row
  // continues it, so the text must reach the margin and wrap there.
  // `wide_next`: the next row starts with a wide character, which wraps by
  // itself from the last column when that is left empty.
  // Answers whether the row leaves a wrap pending.
  bool draw_row(std::string& out, Drawing& d, const Cell* cells, int n,
                const std::vector<std::u32string>& combining, bool runs_on, bool wide_next) const {
    n = std::min(n, cols());
    int end = n;
    if (!runs_on)
      while (end > 0 && erased(cells[end - 1]) && cells[end - 1].attr == 0) --end;
    const bool wrap_wide = runs_on && wide_next && n > 0 && erased(cells[n - 1]);
    // A row that goes on in the next one but does not reach the margin:
    // blanks are drawn to the margin so the text wraps, and erased again
    // from the next row once it has.
    int pad_from = n;
    if (runs_on && !wrap_wide)
      while (pad_from > 0 && erased(cells[pad_from - 1])) --pad_from;
    if (pad_from < n) {
      for (int c = 0; c < pad_from;) c = draw_cell(out, d, cells, c, pad_from, combining);
      draw_pen(out, d, cells[pad_from].attr);
      out.append(static_cast<std::size_t>(n - pad_from), ' ');
      // The next character wraps; it is erased at once, as are the blanks.
      out += " \b\x1b[X\x1b[A";
      put_csi(out, pad_from + 1, 'G');
      put_csi(out, n - pad_from, 'X');
      out += "\x1b[B\r";
      return false;
    }
    // Left empty, the last column lets a wide character after it wrap.
    for (int c = 0; c < end;) c = draw_cell(out, d, cells, c, end, combining);
    return runs_on && !wrap_wide;
  }
  static bool erased(const Cell& c) { return c.ch == 0 && c.width == 1 && c.combining == 0; }
  // Draws the cell at `c`, or the run of erased cells there, up to `end`;
  // answers the column after it.
  int draw_cell(std::string& out, Drawing& d, const Cell* cells, int c, int end,
                const std::vector<std::u32string>& combining) const {
    const Cell& cell = cells[c];
    if (erased(cell) && c + 1 < cols() && !erase_look(cell.attr)) {
      // Only printing leaves an empty cell with more look than a
      // background: over the right half of a wide character, which blanks
      // its left half with the printed text's look. Done so here, and the
      // cell printed on is erased again.
      draw_pen(out, d, cell.attr);
      out += "\u4E2D";
      put_csi(out, c + 2, 'G');
      out += ' ';
      put_csi(out, c + 2, 'G');
      draw_pen(out, d, 0);
      out += "\x1b[X";
      return c + 1;
    }
    if (erased(cell)) {
      int run = 1;
      while (c + run < end && erased(cells[c + run]) && cells[c + run].attr == cell.attr) ++run;
      if (cell.attr != 0) {
        // Erasing leaves empty cells with the background, as here.
        Pen erase;
        erase.bg = pens[cell.attr].bg;
        draw_pen(out, d, intern_const(erase, cell.attr));
        put_csi(out, run, 'X');
      }
      // The cursor cannot move past the last column; there it stays.
      const int move = std::min(run, cols() - 1 - c);
      if (move > 0) put_csi(out, move, 'C');
      return c + run;
    }
    draw_pen(out, d, cell.attr);
    if (cell.width == 0 && cell.ch != 0) put_csi(out, c + 1, 'G');  // stands alone
    if (cell.ch == 0 && cell.width == 0) return c + 1;              // a wide character's right half
    append_utf8(out, cell.ch == 0 ? ' ' : cell.ch);
    if (cell.combining != 0)
      for (char32_t cp : combining[cell.combining - 1]) append_utf8(out, cp);
    return c + std::max<int>(cell.width, 1);
  }
  // Whether a cell erased with this pen looks as erasing leaves it: a
  // background at most.
  bool erase_look(std::uint16_t attr) const {
    Pen erase;
    erase.bg = pens[attr].bg;
    return pens[attr] == erase;
  }
  // A pen that exists already, else `fallback`.
  std::uint16_t intern_const(const Pen& p, std::uint16_t fallback) const {
    return pen_ids.find(p, pens).value_or(fallback);
  }
  // Rows one after the other from the top of a cleared screen, scrolling
  // as needed: what does not fit goes on into the scrollback.
  void draw_rows(std::string& out, Drawing& d, const Grid& g, bool with_held) const {
    struct Row {
      const Cell* cells;
      int n;
      const std::vector<std::u32string>* combining;
      bool wrapped;
    };
    std::vector<Row> all;
    std::vector<std::vector<Cell>> padded;
    if (with_held) {
      padded.reserve(held);
      for (std::size_t i = history.size() - held; i < history.size(); ++i) {
        const HeldRow& h = history[i];
        padded.push_back(history_cells(h));
        all.push_back({padded.back().data(), static_cast<int>(padded.back().size()), &h.combining,
                       h.wrapped});
      }
    }
    for (int r = 0; r < g.rows; ++r)
      all.push_back({g.row(r), g.cols, &g.combining, g.is_wrapped(r)});
    bool pending = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const bool runs_on = i + 1 < all.size() && all[i + 1].wrapped && all[i].n >= g.cols;
      const bool wide_next = runs_on && all[i + 1].n > 0 && all[i + 1].cells[0].width == 2;
      // Erasing at a pending wrap would hit the row before: a character
      // makes the wrap happen, and is erased.
      if (pending && all[i].n > 0 && erased(all[i].cells[0])) out += " \b\x1b[X";
      pending = draw_row(out, d, all[i].cells, all[i].n, *all[i].combining, runs_on, wide_next);
      // The wide character wraps by itself and leaves the last column with
      // its own look; when that column has another, a wide character is
      // wrapped with it first, then drawn over.
      if (wide_next && erased(all[i].cells[g.cols - 1]) &&
          all[i].cells[g.cols - 1].attr != all[i + 1].cells[0].attr) {
        draw_pen(out, d, all[i].cells[g.cols - 1].attr);
        out += "\u4E2D\r";
      }
      if (runs_on || i + 1 == all.size()) continue;
      // New rows scroll in with the background in use: the default one.
      if (d.attr != 0 && (pens[d.attr].bg != 0)) draw_pen(out, d, 0);
      out += "\r\n";
    }
  }
  void draw_tabs(std::string& out, const Grid& g) const {
    bool defaults = true;
    for (int c = 0; c < g.cols && defaults; ++c) defaults = g.tab_at(c) == (c % kTabWidth == 0);
    if (defaults) return;
    out += "\x1b[3g";
    for (int c = 0; c < g.cols; ++c)
      if (g.tab_at(c)) {
        put_cup(out, 0, c);
        out += "\x1bH";
      }
  }
  // What each of G0 to G3 holds and which is invoked; a restored cursor's
  // set in use, when it differs, is not brought back.
  static void draw_charsets(std::string& out, const std::array<char, 4>& sets, int in_use) {
    static constexpr std::array<const char*, 4> kInvoke = {"", "\x0e", "\x1bn", "\x1bo"};
    for (std::size_t g = 0; g < sets.size(); ++g)
      if (sets[g] != 0) out += std::string("\x1b") + "()*+"[g] + sets[g];
    out += kInvoke[static_cast<std::size_t>(in_use)];
  }
  // Puts the screen's saved cursor where it is here and saves it.
  void draw_saved(std::string& out, Drawing& d, const Grid& g, bool alternate,
                  const char* save) const {
    const SavedCursor& s = g.saved;
    const std::int64_t gone = alternate ? 0 : scrolled_off - s.scrolled_off;
    const int r = static_cast<int>(std::clamp<std::int64_t>(s.row - gone, 0, g.rows - 1));
    put_cup(out, r, std::clamp(s.col, 0, g.cols - 1));
    put_link(out, 0);
    Pen p = s.pen;
    p.link = 0;
    p.underline_color = 0;
    put_sgr(out, p);
    d = Drawing{0xFFFF, 0};  // unknown from here on
    if (s.charset != 0) out += std::string("\x1b(") + s.charset;
    out += save;
    out += "\x1b(B";
  }

  // Clears the interface's main screen. Its top row still continues the
  // last row of its scrollback when the first row drawn here does: the row
  // is blanked by ECH, which keeps that mark, where ED 2 would drop it.
  void clear_primary(std::string& out) const {
    const bool first_wrapped =
        held == 0 ? primary.is_wrapped(0) : history[history.size() - held].wrapped;
    if (!(first_wrapped && top_wrapped_at_hold && !held_dropped)) {
      out += "\x1b[H\x1b[2J";
      return;
    }
    out += "\x1b[H";
    put_csi(out, primary.cols, 'X');
    if (primary.rows > 1) out += "\x1b[2;1H\x1b[J\x1b[H";
  }

  std::string catch_up() const {
    std::string out;
    // Out of any sequence, off the alternate screen, modes and pen reset;
    // the scrollback stays.
    out +=
        "\x18\x1b[?1049l\x1b[!p\x1b(B\x1b)B\x0f"
        "\x1b]8;;\x1b\\";
    Drawing d;
    if (scrollback_cleared) out += "\x1b[3J";
    clear_primary(out);
    draw_rows(out, d, primary, true);
    draw_tabs(out, primary);
    const char* save = on_alternate ? "\x1b[?1049h"
                                    : "\x1b"
                                      "7";
    draw_saved(out, d, primary, false, save);
    if (on_alternate) {
      out += "\x1b[0m\x1b[H\x1b[2J";
      d = Drawing{};
      draw_rows(out, d, alternate, false);
      draw_tabs(out, alternate);
      draw_saved(out, d, alternate, true,
                 "\x1b"
                 "7");
    }
    const Grid& g = grid();
    if (top != 0 || bottom != g.rows - 1)
      out += "\x1b[" + std::to_string(top + 1) + ';' + std::to_string(bottom + 1) + 'r';
    if (origin_mode) out += "\x1b[?6h";
    const int base = origin_mode ? top : 0;
    if (wrap_pending) {
      // Drawing the last cell again leaves the wrap pending.
      const Cell* line = g.row(row);
      int at = g.cols - 1;
      if (at > 0 && line[at].width == 0 && line[at].ch == 0 && line[at - 1].width == 2) --at;
      put_cup(out, row - base, at);
      draw_pen(out, d, line[at].attr);
      append_utf8(out, line[at].ch == 0 ? ' ' : line[at].ch);
      if (line[at].combining != 0)
        for (char32_t cp : g.combining[line[at].combining - 1]) append_utf8(out, cp);
    } else {
      put_cup(out, row - base, col);
    }
    if (insert_mode) out += "\x1b[4h";
    if (!autowrap) out += "\x1b[?7l";
    if (reverse_wrap) out += "\x1b[?45h";
    out += app_cursor ? "\x1b[?1h" : "\x1b[?1l";
    if (app_keypad) out += "\x1b[?66h";
    out += bracketed_paste ? "\x1b[?2004h" : "\x1b[?2004l";
    out += mouse_protocol != 0 ? "\x1b[?" + std::to_string(mouse_protocol) + 'h' : "\x1b[?1003l";
    out += mouse_encoding != 0 ? "\x1b[?" + std::to_string(mouse_encoding) + 'h' : "\x1b[?1006l";
    if (send_focus) out += "\x1b[?1004h";
    if (cursor_hidden) out += "\x1b[?25l";
    if (cursor_shape != 0)
      out += "\x1b[" + std::to_string(cursor_shape * 2 - (cursor_blink == 1 ? 1 : 0)) + " q";
    else if (cursor_blink != -1)
      out += cursor_blink == 1 ? "\x1b[7 q" : "\x1b[8 q";
    if (blink_option != -1) out += blink_option == 1 ? "\x1b[?12h" : "\x1b[?12l";
    const Pen shown = shown_pen();
    put_link(out, shown.link);
    put_sgr(out, shown);
    draw_charsets(out, charsets, shift);
    if (prompt_mark != 0) out += std::string("\x1b]133;") + prompt_mark + '\x07';
    return out;
  }

  // ---- resizing ----

  // A row while the main screen is rewrapped: its cells, each with its
  // combining marks as an index into a pool (0 for none). Reads past its
  // end find an erased cell and writes there are lost, as with the
  // emulator's rows, which the rewrapping follows step by step.
  struct RCell {
    Cell cell;
    std::uint32_t marks = 0;
  };
  struct RLine {
    std::vector<RCell> cells;
    bool wrapped = false;
    std::size_t origin = 0;  // the index before the resize, for the held rows
  };
  static RCell at(const RLine& l, int c) {
    return c >= 0 && c < static_cast<int>(l.cells.size()) ? l.cells[static_cast<std::size_t>(c)]
                                                           : RCell{};
  }
  static void put(RLine& l, int c, const RCell& v) {
    if (c >= 0 && c < static_cast<int>(l.cells.size())) l.cells[static_cast<std::size_t>(c)] = v;
  }
  static bool has_content(const RCell& c) { return c.cell.ch != 0 || c.marks != 0; }
  static int width_at(const RLine& l, int c) { return at(l, c).cell.width; }
  // The end of the last cell with content (a lone zero-width one counts none).
  static int trimmed_length(const RLine& l) {
    for (int i = static_cast<int>(l.cells.size()) - 1; i >= 0; --i)
      if (has_content(l.cells[static_cast<std::size_t>(i)]))
        return i + static_cast<int>(l.cells[static_cast<std::size_t>(i)].cell.width);
    return 0;
  }
  // How much of row i of a wrapped line belongs to it: all of a row but the
  // last, less an empty last column that a wide character skipped.
  static int wrapped_length(const std::vector<RLine*>& group, std::size_t i, int cols) {
    if (i + 1 == group.size()) return trimmed_length(*group[i]);
    const RLine& l = *group[i];
    const bool ends_in_null = !has_content(at(l, cols - 1)) && width_at(l, cols - 1) == 1;
    if (ends_in_null && width_at(*group[i + 1], 0) == 2) return cols - 1;
    return cols;
  }
  static RLine blank_line(int cols, bool wrapped) {
    RLine l;
    l.cells.assign(static_cast<std::size_t>(cols), RCell{});
    l.wrapped = wrapped;
    return l;
  }
  // Forward, as the emulator copies: a row copied onto itself moves left.
  static void copy_forward(RLine& to, const RLine& from, int from_col, int to_col, int n) {
    for (int i = 0; i < n; ++i) put(to, to_col + i, at(from, from_col + i));
  }
  static void copy_backward(RLine& to, const RLine& from, int from_col, int to_col, int n) {
    for (int i = n - 1; i >= 0; --i) put(to, to_col + i, at(from, from_col + i));
  }

  // The state of the main screen while it is resized: every row, those
  // kept above the screen first, and where the screen and cursors are.
  struct Reflow {
    std::vector<RLine> lines;
    std::vector<std::u32string> pool{std::u32string()};
    std::int64_t ybase = 0;
    std::int64_t y = 0;  // the cursor's row on the screen
    std::int64_t saved_y = 0;  // the saved cursor's row in `lines`
    std::size_t max_length = 0;
  };

  void reflow_larger(Reflow& f, int old_cols, int new_cols, int new_rows) const {
    auto& lines = f.lines;
    const std::int64_t cursor = f.ybase + f.y;
    std::vector<std::pair<std::size_t, std::size_t>> removals;  // start, count
    for (std::size_t y = 0; y + 1 < lines.size(); ++y) {
      std::size_t i = y + 1;
      if (!lines[i].wrapped) continue;
      std::vector<RLine*> group{&lines[y]};
      while (i < lines.size() && lines[i].wrapped) group.push_back(&lines[i++]);
      // The line under the cursor is left to the program to redraw.
      if (cursor >= static_cast<std::int64_t>(y) && cursor < static_cast<std::int64_t>(i)) {
        y += group.size() - 1;
        continue;
      }
      std::size_t dest = 0;
      int dest_col = wrapped_length(group, 0, old_cols);
      std::size_t src = 1;
      int src_col = 0;
      while (src < group.size()) {
        const int src_length = wrapped_length(group, src, old_cols);
        const int n = std::min(src_length - src_col, new_cols - dest_col);
        copy_forward(*group[dest], *group[src], src_col, dest_col, n);
        dest_col += n;
        if (dest_col == new_cols) {
          ++dest;
          dest_col = 0;
        }
        src_col += n;
        if (src_col == src_length) {
          ++src;
          src_col = 0;
        }
        // A wide character does not end a row: it goes on to the next.
        if (dest_col == 0 && dest != 0 && width_at(*group[dest - 1], new_cols - 1) == 2) {
          copy_forward(*group[dest], *group[dest - 1], new_cols - 1, dest_col++, 1);
          put(*group[dest - 1], new_cols - 1, RCell{});
        }
      }
      for (int c = dest_col; c < new_cols; ++c) put(*group[dest], c, RCell{});
      std::size_t remove = 0;
      for (std::size_t k = group.size() - 1; k > 0; --k) {
        if (k > dest || trimmed_length(*group[k]) == 0)
          ++remove;
        else
          break;
      }
      if (remove > 0) removals.emplace_back(y + group.size() - remove, remove);
      y += group.size() - 1;
    }
    if (removals.empty()) return;
    std::vector<RLine> kept;
    kept.reserve(lines.size());
    std::size_t next = 0;
    std::size_t removed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (next < removals.size() && removals[next].first == i) {
        i += removals[next].second - 1;
        removed += removals[next].second;
        ++next;
        continue;
      }
      kept.push_back(std::move(lines[i]));
    }
    lines = std::move(kept);
    // The screen keeps its bottom: rows come down from above it.
    for (std::size_t k = 0; k < removed; ++k) {
      if (f.ybase == 0) {
        if (f.y > 0) --f.y;
        if (lines.size() < static_cast<std::size_t>(new_rows))
          lines.push_back(blank_line(new_cols, false));
      } else {
        --f.ybase;
      }
    }
    f.saved_y = std::max<std::int64_t>(f.saved_y - static_cast<std::int64_t>(removed), 0);
  }

  // Where each row of a wrapped line ends at the new width: a wide
  // character that would be cut goes to the next row.
  static std::vector<int> new_line_lengths(const std::vector<RLine*>& group, int old_cols,
                                           int new_cols) {
    std::vector<int> out;
    int needed = 0;
    for (std::size_t i = 0; i < group.size(); ++i) needed += wrapped_length(group, i, old_cols);
    int src_col = 0;
    std::size_t src_line = 0;
    int available = 0;
    while (available < needed) {
      if (needed - available < new_cols) {
        out.push_back(needed - available);
        break;
      }
      src_col += new_cols;
      const int old_length = wrapped_length(group, src_line, old_cols);
      if (src_col > old_length) {
        src_col -= old_length;
        ++src_line;
      }
      // One column holds no wide character: there it is cut instead (the
      // interface never has fewer than two).
      const bool ends_with_wide = new_cols > 1 && src_line < group.size() &&
                                  width_at(*group[src_line], src_col - 1) == 2;
      if (ends_with_wide) --src_col;
      const int length = ends_with_wide ? new_cols - 1 : new_cols;
      out.push_back(length);
      available += length;
    }
    return out;
  }

  void reflow_smaller(Reflow& f, int old_cols, int new_cols, int new_rows) const {
    auto& lines = f.lines;
    struct Insert {
      std::size_t start;
      std::vector<RLine> rows;
    };
    std::vector<Insert> inserts;
    std::size_t inserted = 0;
    for (std::int64_t y = static_cast<std::int64_t>(lines.size()) - 1; y >= 0; --y) {
      if (y >= static_cast<std::int64_t>(lines.size())) continue;
      RLine* next = &lines[static_cast<std::size_t>(y)];
      if (!next->wrapped && trimmed_length(*next) <= new_cols) continue;
      // Gathered from the last row up, then put in reading order.
      std::vector<RLine*> group{next};
      while (next->wrapped && y > 0) {
        next = &lines[static_cast<std::size_t>(--y)];
        group.push_back(next);
      }
      std::reverse(group.begin(), group.end());
      const std::int64_t cursor = f.ybase + f.y;
      if (cursor >= y && cursor < y + static_cast<std::int64_t>(group.size())) continue;
      const int last_length = trimmed_length(*group.back());
      const std::vector<int> lengths = new_line_lengths(group, old_cols, new_cols);
      // An empty line that only continues one trimmed away gives no rows.
      const auto add =
          static_cast<std::int64_t>(lengths.size()) - static_cast<std::int64_t>(group.size());
      const auto max_length = static_cast<std::int64_t>(f.max_length);
      if (add < 0) {
        f.saved_y = std::min<std::int64_t>(f.saved_y + add, f.ybase + new_rows - 1);
        continue;
      }
      const auto to_add = static_cast<std::size_t>(add);
      std::int64_t trimmed = 0;
      if (f.ybase == 0 && f.y != static_cast<std::int64_t>(lines.size()) - 1)
        trimmed = std::max<std::int64_t>(0, f.y - max_length + add);
      else
        trimmed = std::max<std::int64_t>(0, static_cast<std::int64_t>(lines.size()) - max_length + add);
      std::vector<RLine> fresh(to_add, blank_line(old_cols, true));
      for (RLine& l : fresh) l.origin = group.back()->origin;
      if (!fresh.empty()) {
        inserts.push_back({static_cast<std::size_t>(y) + group.size() + inserted, std::move(fresh)});
        inserted += to_add;
        for (RLine& l : inserts.back().rows) group.push_back(&l);
      }
      // Copied from the end backwards, in place.
      std::int64_t dest = static_cast<std::int64_t>(lengths.size()) - 1;
      int dest_col = lengths[static_cast<std::size_t>(dest)];
      if (dest_col == 0) {
        --dest;
        dest_col = dest >= 0 ? lengths[static_cast<std::size_t>(dest)] : 0;
      }
      std::int64_t src = static_cast<std::int64_t>(group.size() - to_add) - 1;
      int src_col = last_length;
      while (src >= 0) {
        const int n = std::min(src_col, dest_col);
        if (dest < 0) break;
        copy_backward(*group[static_cast<std::size_t>(dest)], *group[static_cast<std::size_t>(src)],
                      src_col - n, dest_col - n, n);
        dest_col -= n;
        if (dest_col == 0) {
          --dest;
          dest_col = dest >= 0 ? lengths[static_cast<std::size_t>(dest)] : 0;
        }
        src_col -= n;
        if (src_col == 0) {
          --src;
          src_col = wrapped_length(group, static_cast<std::size_t>(std::max<std::int64_t>(src, 0)),
                                   old_cols);
        }
      }
      // A row that a wide character left early ends there.
      for (std::size_t i = 0; i < group.size() && i < lengths.size(); ++i)
        if (lengths[i] < new_cols) put(*group[i], lengths[i], RCell{});
      for (std::int64_t k = add - trimmed; k > 0; --k) {
        if (f.ybase == 0) {
          if (f.y < new_rows - 1) {
            ++f.y;
            lines.pop_back();
          } else {
            ++f.ybase;
          }
        } else if (f.ybase < std::min<std::int64_t>(max_length,
                                                    static_cast<std::int64_t>(lines.size() + inserted)) -
                                 new_rows) {
          ++f.ybase;
        }
      }
      f.saved_y = std::min<std::int64_t>(f.saved_y + add, f.ybase + new_rows - 1);
    }
    if (inserts.empty()) return;
    // The new rows go in after their lines; past the length kept, the
    // oldest rows go.
    std::vector<RLine> original = std::move(lines);
    const std::size_t total = std::min(f.max_length, original.size() + inserted);
    lines.assign(total, RLine{});
    std::int64_t from = static_cast<std::int64_t>(original.size()) - 1;
    std::size_t next = 0;
    std::size_t so_far = 0;
    for (std::int64_t i = static_cast<std::int64_t>(
             std::min(f.max_length, original.size() + inserted)) - 1;
         i >= 0; --i) {
      if (next < inserts.size() &&
          static_cast<std::int64_t>(inserts[next].start) > from + static_cast<std::int64_t>(so_far)) {
        auto& rows = inserts[next].rows;
        for (std::int64_t k = static_cast<std::int64_t>(rows.size()) - 1; k >= 0; --k, --i)
          if (i >= 0) lines[static_cast<std::size_t>(i)] = std::move(rows[static_cast<std::size_t>(k)]);
        ++i;
        so_far += rows.size();
        ++next;
      } else if (from >= 0) {
        lines[static_cast<std::size_t>(i)] = std::move(original[static_cast<std::size_t>(from--)]);
      }
    }
  }

  // The main screen with the rows kept above it, resized as the
  // interface's emulator resizes its buffer.
  void resize_primary(int new_cols, int new_rows) {
    Grid& g = primary;
    const int old_cols = g.cols;
    const int old_rows = g.rows;
    Reflow f;
    f.lines.reserve(history.size() + static_cast<std::size_t>(old_rows));
    auto take = [&](const Cell* cells, int n, const std::vector<std::u32string>& combining,
                    bool wrapped) {
      RLine l;
      l.cells.resize(static_cast<std::size_t>(std::max(n, old_cols)));
      for (int c = 0; c < n; ++c) {
        RCell& to = l.cells[static_cast<std::size_t>(c)];
        to.cell = cells[c];
        if (to.cell.combining != 0) {
          f.pool.push_back(combining[to.cell.combining - 1]);
          to.marks = static_cast<std::uint32_t>(f.pool.size() - 1);
          to.cell.combining = 0;
        }
      }
      l.wrapped = wrapped;
      l.origin = f.lines.size();
      f.lines.push_back(std::move(l));
    };
    for (const HeldRow& h : history)
      take(h.cells.data(), static_cast<int>(h.cells.size()), h.combining, h.wrapped);
    for (int r = 0; r < old_rows; ++r) take(g.row(r), g.cols, g.combining, g.is_wrapped(r));
    const std::size_t held_from = history.size() - held;
    f.ybase = static_cast<std::int64_t>(history.size());
    f.y = on_alternate ? main_row : row;
    const std::int64_t gone = scrolled_off - g.saved.scrolled_off;
    f.saved_y = f.ybase + g.saved.row - gone;
    const std::size_t scrollback = history_capacity();
    f.max_length = scrollback + static_cast<std::size_t>(new_rows);
    auto& lines = f.lines;

    if (new_cols > old_cols)
      for (RLine& l : lines) l.cells.resize(static_cast<std::size_t>(new_cols), RCell{});
    // More rows come from above the screen while the cursor is on its last
    // row; fewer go from below the cursor, then from the top.
    std::int64_t add_to_y = 0;
    const auto rows_in = [&] { return static_cast<std::int64_t>(lines.size()); };
    if (old_rows < new_rows) {
      for (int r = old_rows; r < new_rows; ++r) {
        if (rows_in() >= new_rows + f.ybase) continue;
        if (f.ybase > 0 && rows_in() <= f.ybase + f.y + add_to_y + 1) {
          --f.ybase;
          ++add_to_y;
        } else {
          lines.push_back(blank_line(new_cols, false));
        }
      }
    } else {
      for (int r = old_rows; r > new_rows; --r) {
        if (rows_in() <= new_rows + f.ybase) continue;
        if (rows_in() > f.ybase + f.y + 1)
          lines.pop_back();
        else
          ++f.ybase;
      }
    }
    if (rows_in() > static_cast<std::int64_t>(f.max_length)) {
      const std::int64_t trim = rows_in() - static_cast<std::int64_t>(f.max_length);
      lines.erase(lines.begin(), lines.begin() + trim);
      f.ybase = std::max<std::int64_t>(f.ybase - trim, 0);
      f.saved_y = std::max<std::int64_t>(f.saved_y - trim, 0);
    }
    f.y = std::min<std::int64_t>(f.y, new_rows - 1) + add_to_y;

    if (new_cols > old_cols) reflow_larger(f, old_cols, new_cols, new_rows);
    if (new_cols < old_cols) reflow_smaller(f, old_cols, new_cols, new_rows);

    // Back into the kept rows and the grid, at the new width.
    const auto below = [&](std::int64_t i) -> RLine* {
      return i >= 0 && i < rows_in() ? &lines[static_cast<std::size_t>(i)] : nullptr;
    };
    std::deque<HeldRow> kept;
    const std::int64_t first = std::max<std::int64_t>(
        0, f.ybase - static_cast<std::int64_t>(scrollback));
    std::size_t held_now = 0;
    for (std::int64_t i = first; i < f.ybase; ++i) {
      const RLine* l = below(i);
      HeldRow h;
      if (l != nullptr) {
        int n = std::min(static_cast<int>(l->cells.size()), new_cols);
        while (n > 0 && is_null(l->cells[static_cast<std::size_t>(n - 1)].cell) &&
               l->cells[static_cast<std::size_t>(n - 1)].marks == 0)
          --n;
        for (int c = 0; c < n; ++c) {
          const RCell& from = l->cells[static_cast<std::size_t>(c)];
          Cell cell = from.cell;
          if (from.marks != 0 && h.combining.size() < kMaxCombinedCells) {
            h.combining.push_back(f.pool[from.marks]);
            cell.combining = static_cast<std::uint16_t>(h.combining.size());
          }
          h.cells.push_back(cell);
        }
        h.wrapped = l->wrapped;
        if (held > 0 && l->origin >= held_from) ++held_now;
      }
      kept.push_back(std::move(h));
    }
    history = std::move(kept);
    held = std::min(held_now, held_limit);
    scrolled_off = static_cast<std::int64_t>(history.size());

    Grid next;
    next.tabs = std::move(g.tabs);
    next.reset(new_cols, new_rows);
    next.extend_tabs();
    for (int r = 0; r < new_rows; ++r) {
      const RLine* l = below(f.ybase + r);
      if (l == nullptr) continue;
      Cell* to = next.row(r);
      const int n = std::min(static_cast<int>(l->cells.size()), new_cols);
      for (int c = 0; c < n; ++c) {
        const RCell& from = l->cells[static_cast<std::size_t>(c)];
        to[c] = from.cell;
        if (from.marks != 0 && next.combining.size() < kMaxCombinedCells) {
          next.combining.push_back(f.pool[from.marks]);
          to[c].combining = static_cast<std::uint16_t>(next.combining.size());
        }
      }
      next.set_wrapped(r, l->wrapped);
    }
    next.blank = g.blank;
    next.saved = g.saved;
    next.saved.scrolled_off = scrolled_off;
    // Above the screen it may be: it comes back as rows are cleared away.
    next.saved.row = static_cast<int>(std::clamp<std::int64_t>(f.saved_y - f.ybase, -kMaxSavedRows, new_rows - 1));
    g = std::move(next);
    const int y = static_cast<int>(std::clamp<std::int64_t>(f.y, 0, new_rows - 1));
    if (on_alternate)
      main_row = y;
    else
      row = y;
  }

  // The alternate screen is cut or padded: rows go from below the cursor,
  // then from the top.
  void resize_alternate(int new_cols, int new_rows) {
    Grid& g = alternate;
    if (g.rows == 0) {  // not entered yet
      g.cols = new_cols;
      g.extend_tabs();
      return;
    }
    const int shift_up = std::max(0, row - (new_rows - 1));
    Grid next;
    next.tabs = std::move(g.tabs);
    next.reset(new_cols, new_rows);
    next.extend_tabs();
    for (int r = 0; r < new_rows && r + shift_up < g.rows; ++r) {
      std::copy_n(g.row(r + shift_up), std::min(new_cols, g.cols), next.row(r));
      next.set_wrapped(r, g.is_wrapped(r + shift_up));
    }
    next.blank = g.blank;
    next.saved = g.saved;
    next.saved.row = std::max(0, g.saved.row - shift_up);
    next.combining = std::move(g.combining);
    next.combining_limit = g.combining_limit;
    g = std::move(next);
    row = std::clamp(row - shift_up, 0, new_rows - 1);
  }

  void resize(int new_cols, int new_rows) {
    // The cursor keeps its column, but not past the new last one.
    const int x = std::min(emulator_col(), new_cols - 1);
    resize_primary(new_cols, new_rows);
    resize_alternate(new_cols, new_rows);
    col = x;
    wrap_pending = false;
    // Both screens lose their margins, as in the interface's emulator.
    top = 0;
    bottom = new_rows - 1;
    primary_top = 0;
    primary_bottom = new_rows - 1;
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
  std::string out;
  const auto view = core_->view(row);
  if (!view) return out;
  int last = view->n;
  const Cell* line = view->cells;
  while (last > 0 && line[last - 1].combining == 0 &&
         (line[last - 1].ch == ' ' || line[last - 1].ch == 0))
    --last;
  for (int c = 0; c < last; ++c) out += text_of(line[c], *view->combining);
  return out;
}

ShadowTerminal::Cursor ShadowTerminal::cursor() const { return {core_->row, core_->col}; }

ShadowTerminal::CellView ShadowTerminal::cell(int row, int col) const {
  CellView out;
  out.text = " ";
  const auto view = core_->view(row);
  if (!view || col < 0 || col >= core_->cols()) return out;
  const Cell c = col < view->n ? view->cells[col] : Cell{};
  const Pen& p = core_->pens[c.attr];
  out.text = text_of(c, *view->combining);
  out.width = c.width;
  out.fg = p.fg;
  out.bg = p.bg;
  out.underline_color = p.underline_color;
  out.flags = p.flags & kLookFlags;
  out.underline = p.underline;
  if (p.link != 0) out.link = core_->links[p.link - 1].uri;
  return out;
}

bool ShadowTerminal::alternate_screen() const { return core_->on_alternate; }

bool ShadowTerminal::wrapped(int row) const {
  const auto view = core_->view(row);
  return view && view->wrapped;
}

ShadowTerminal::Modes ShadowTerminal::modes() const {
  const Core& c = *core_;
  return {c.app_cursor,     c.app_keypad,   c.bracketed_paste, c.insert_mode,   c.origin_mode,
          c.autowrap,       c.reverse_wrap, c.send_focus,      c.cursor_hidden, c.mouse_protocol,
          c.mouse_encoding, c.top,          c.bottom};
}

void ShadowTerminal::hold_scrolled_rows(std::size_t limit) {
  core_->held_limit = limit;
  core_->held = 0;
  core_->scrollback_cleared = false;
  core_->top_wrapped_at_hold = core_->primary.is_wrapped(0);
  core_->held_dropped = false;
  core_->keep_history(core_->history_limit);
}

std::size_t ShadowTerminal::held_rows() const { return core_->held; }

void ShadowTerminal::keep_scrollback(std::size_t rows) { core_->keep_history(rows); }

std::size_t ShadowTerminal::scrollback_rows() const {
  return core_->on_alternate ? 0 : core_->history.size();
}

std::string ShadowTerminal::catch_up() const { return core_->catch_up(); }

bool ShadowTerminal::at_rest() const {
  return core_->state == Core::State::kGround && core_->utf8_need == 0;
}

std::size_t ShadowTerminal::memory_bytes() const {
  const Core& c = *core_;
  std::size_t n = sizeof(Core);
  for (const Grid* g : {&c.primary, &c.alternate}) {
    n += g->cells.capacity() * sizeof(Cell) + g->lines.capacity() * sizeof(int) +
         g->wrapped.capacity() + g->tabs.capacity() / 8;
    for (const auto& s : g->combining) n += sizeof(s) + s.capacity() * sizeof(char32_t);
  }
  for (const auto& h : c.history) {
    n += sizeof(h) + h.cells.capacity() * sizeof(Cell);
    for (const auto& s : h.combining) n += sizeof(s) + s.capacity() * sizeof(char32_t);
  }
  n += c.pens.capacity() * sizeof(Pen) + c.pen_ids.memory_bytes();
  for (const auto& l : c.links) n += sizeof(l) + l.id.capacity() + l.uri.capacity();
  return n;
}

}  // namespace quorvane::pty
