/*
 * Writes a file of synthetic terminal output, at least as long as asked. A Generator appends whole
 * blocks of five kinds, from scrolling text to full-screen redraws, to a buffer that is flushed to
 * the file about every mebibyte. It picks each kind by comparing the bytes written so far with a
 * fixed share, so the mix holds even though block sizes vary. All random choices draw on one
 * seeded engine, so the order of the draws is part of the output.
 */
#include "terminal_stream.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <string_view>

namespace quorvane::bench {
namespace {

// A fixed seed makes the same build write the same bytes each time. The standard leaves the
// algorithm of uniform_int_distribution open, so another standard library may give a different
// stream.
constexpr std::uint32_t kSeed = 20261215;
// Bytes collected before each write to the file.
constexpr std::size_t kWriteBytes = 1 << 20;

// Words of several scripts: 2-byte Latin and Cyrillic, 3-byte CJK (two
// columns wide) and box drawing, 4-byte emoji.
constexpr std::array<std::string_view, 12> kUtf8Words = {
    "caf\xC3\xA9",
    "stra\xC3\x9F"
    "e",
    "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
    "\xE4\xB8\xAD\xE6\x96\x87",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
    "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90",
    "\xE2\x94\x82",
    "\xF0\x9F\x99\x82",
    "\xF0\x9F\x9A\x80\xF0\x9F\x94\xA5",
    "na\xC3\xAF"
    "ve",
    "\xCE\xB1\xCE\xB2\xCE\xB3",
};

constexpr std::array<std::string_view, 10> kAsciiWords = {
    "drwxr-xr-x", "user",     "4096", "Dec",      "src/main.cpp",
    "error:",     "warning:", "->",   "make[2]:", "0x7ffd3a2c"};

// Holds the random engine, the text pool and the byte counts that steer the mix. Adding or
// removing one random draw changes the stream from that point on.
class Generator {
 public:
  Generator() : rng_(kSeed) {
    // Printable ASCII to cut dense lines from.
    pool_.resize(1 << 16);
    // 33 to 126 leaves out space, control characters and DEL, so a cut from the pool holds no
    // escape sequence or line break.
    for (char& c : pool_) c = static_cast<char>(between(33, 126));
  }

  // Appends one block, which always ends outside any sequence. Each kind
  // is chosen while it is furthest below its share of the bytes.
  void block(std::string& out) {
    std::size_t kind = 0;
    double lag = -1e300;
    // The added 1 keeps the first block from dividing by zero.
    const double total = static_cast<double>(out_total_ + 1);
    for (std::size_t k = 0; k < kShares.size(); ++k) {
      // At the start the lags equal the shares, so scrolling wins with 0.40. After that block it
      // stands near 0.40 - 1 = -0.60, and coloured text is next with 0.20.
      const double behind = kShares[k] / 100.0 - static_cast<double>(kind_bytes_[k]) / total;
      // Strictly greater, so on a tie the lower kind goes first, as with the two shares of 15.
      if (behind > lag) {
        lag = behind;
        kind = k;
      }
    }
    const std::size_t before = out.size();
    switch (kind) {
      case 0:
        scrolling(out);
        break;
      case 1:
        coloured(out);
        break;
      case 2:
        unicode(out);
        break;
      case 3:
        redraw(out);
        break;
      default:
        dense_cells(out);
        break;
    }
    // Counts the bytes really appended, because the length of a block is known only once it is
    // made.
    kind_bytes_[kind] += out.size() - before;
    out_total_ += out.size() - before;
  }

 private:
  // Both ends are included.
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  // An index below `size`.
  std::size_t pick(std::size_t size) {
    return static_cast<std::size_t>(between(0, static_cast<int>(size) - 1));
  }

  // Full-width lines that scroll the screen.
  void scrolling(std::string& out) {
    const int lines = between(40, 120);
    for (int i = 0; i < lines; ++i) {
      // The last possible start still leaves kStreamCols characters in the pool, so the cut below
      // is never short.
      const auto at =
          static_cast<std::size_t>(between(0, static_cast<int>(pool_.size()) - kStreamCols));
      // One character less than kStreamCols, so on a screen of that width the newline, not
      // automatic wrapping, ends the line.
      out.append(pool_, at, kStreamCols - 1);
      out.push_back('\n');
    }
  }

  // Appends one of six colour forms: basic, bold with bright, 256-colour foreground, 256-colour
  // background with underline, and 24-bit foreground or background. It resets nothing; the callers
  // do that.
  void sgr(std::string& out) {
    switch (between(0, 5)) {
      case 0:
        out += "\x1b[" + std::to_string(between(30, 37)) + "m";
        break;
      case 1:
        out += "\x1b[1;" + std::to_string(between(90, 97)) + ";" + std::to_string(between(40, 47)) +
               "m";
        break;
      case 2:
        out += "\x1b[38;5;" + std::to_string(between(0, 255)) + "m";
        break;
      case 3:
        out += "\x1b[48;5;" + std::to_string(between(0, 255)) + ";4m";
        break;
      case 4:
        out += "\x1b[38;2;" + std::to_string(between(0, 255)) + ";" +
               std::to_string(between(0, 255)) + ";" + std::to_string(between(0, 255)) + "m";
        break;
      default:
        out += "\x1b[48;2;" + std::to_string(between(0, 255)) + ";" +
               std::to_string(between(0, 255)) + ";" + std::to_string(between(0, 255)) + "m";
        break;
    }
  }

  // Compiler or `ls --color` output: words, some of them coloured.
  void coloured(std::string& out) {
    const int lines = between(20, 60);
    for (int i = 0; i < lines; ++i) {
      // Counts visible columns only, not the escape sequences. The longest word has 12 characters,
      // so a line ends between 100 and 112 columns, its last space included.
      int width = 0;
      while (width < 100) {
        const bool colour = between(0, 2) == 0;
        if (colour) sgr(out);
        const auto word = kAsciiWords[pick(kAsciiWords.size())];
        out += word;
        // Both forms reset all attributes; the second leaves the parameter out, which means 0.
        if (colour) out += between(0, 1) == 0 ? "\x1b[0m" : "\x1b[m";
        out.push_back(' ');
        width += static_cast<int>(word.size()) + 1;
      }
      out.push_back('\n');
    }
  }

  // Text in several scripts, wide characters among them.
  void unicode(std::string& out) {
    const int lines = between(10, 40);
    for (int i = 0; i < lines; ++i) {
      const int words = between(8, 20);
      for (int w = 0; w < words; ++w) {
        // About one word in three is ASCII. Words are appended whole, so no UTF-8 sequence is ever
        // cut.
        out += between(0, 2) == 0 ? kAsciiWords[pick(kAsciiWords.size())]
                                  : kUtf8Words[pick(kUtf8Words.size())];
        out.push_back(' ');
      }
      out.push_back('\n');
    }
  }

  // A full-screen program redrawing: absolute and relative moves, erases of
  // lines and of the screen, saved cursor, and a scroll region.
  void redraw(std::string& out) {
    const int steps = between(40, 160);
    for (int i = 0; i < steps; ++i) {
      // Ten equal chances: cases 0 and 1 make absolute moves twice as likely as each other
      // control, and 7 to 9 fall to plain text.
      switch (between(0, 9)) {
        case 0:
        case 1:
          out += "\x1b[" + std::to_string(between(1, kStreamRows)) + ";" +
                 std::to_string(between(1, kStreamCols)) + "H";
          break;
        case 2:
          // The letter picks the direction: up, down, right or left.
          out += "\x1b[" + std::to_string(between(1, 5)) + "ABCD"[between(0, 3)];
          break;
        case 3:
          out += std::array<std::string_view, 3>{"\x1b[K", "\x1b[1K", "\x1b[2K"}[pick(3)];
          break;
        case 4:
          // One erase in ten clears the whole screen and homes the cursor; the others clear from
          // the cursor to the end.
          out += between(0, 9) == 0 ? "\x1b[2J\x1b[H" : "\x1b[J";
          break;
        case 5:
          // ESC 7 saves the cursor and ESC 8 restores it. The literals are split because a hex
          // escape takes in any hex digits that follow, so "\x1b7" would be read as one character.
          out +=
              "\x1b"
              "7";
          sgr(out);
          out += "status \xE2\x94\x82 " + std::to_string(i);
          out +=
              "\x1b[0m\x1b"
              "8";
          break;
        case 6: {
          // Keeping `top` in the upper half leaves room for a `bottom` below it, as a scroll
          // region needs at least two rows.
          const int top = between(1, kStreamRows / 2);
          const int bottom = between(top + 1, kStreamRows);
          // Setting the region moves the cursor home, so it is then put on the region's last row,
          // where each newline scrolls the region alone.
          out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r\x1b[" +
                 std::to_string(bottom) + ";1H";
          for (int n = between(1, 8); n > 0; --n) out += "\nscrolled in region";
          // Gives the whole screen back as the scroll region; otherwise later blocks would go on
          // scrolling inside this one.
          out += "\x1b[r";
          break;
        }
        default: {
          const auto at = static_cast<std::size_t>(between(0, static_cast<int>(pool_.size()) - 80));
          out.append(pool_, at, static_cast<std::size_t>(between(5, 80)));
          break;
        }
      }
    }
    // Drops any colours left over, so the next block starts plain.
    out += "\x1b[0m\n";
  }

  // One screen in which every cell has its own colours, as vtebench's dense
  // cells case.
  void dense_cells(std::string& out) {
    out += "\x1b[H";
    for (int row = 0; row < kStreamRows; ++row) {
      for (int col = 0; col < kStreamCols; ++col) {
        // The factor 7 shifts the background against the foreground from row to row: row 1, column
        // 0 has foreground 1, background 7 and the letter B. The mask keeps both within the 256
        // palette entries.
        out += "\x1b[38;5;" + std::to_string((row + col) & 255) + ";48;5;" +
               std::to_string((row * 7 + col) & 255) + "m";
        // No newline follows a row, so the rows line up by automatic wrapping on a screen
        // kStreamCols wide.
        out.push_back(static_cast<char>('A' + (row + col) % 26));
      }
    }
    out += "\x1b[0m\n";
  }

  // Percent of the stream's bytes: scrolling lines, coloured text, UTF-8
  // text, redraws, dense cells.
  static constexpr std::array<double, 5> kShares = {40, 20, 15, 15, 10};

  std::mt19937 rng_;
  std::string pool_;
  // Bytes per kind, in the order of kShares; together they add up to out_total_.
  std::array<std::size_t, kShares.size()> kind_bytes_{};
  std::size_t out_total_ = 0;
};

}  // namespace

// Returns the bytes written, or nothing when the file cannot be opened or written. The last block
// is not cut, so the result can exceed `bytes`; a request for 0 leaves an empty file.
std::optional<std::size_t> write_terminal_stream(const std::filesystem::path& path,
                                                 std::size_t bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return std::nullopt;
  Generator generator;
  std::string buffer;
  // The extra 256 KiB is room for the block that crosses the threshold, to spare the buffer from
  // growing.
  buffer.reserve(kWriteBytes + (256 << 10));
  std::size_t written = 0;
  while (written < bytes) {
    while (buffer.size() < kWriteBytes && written + buffer.size() < bytes) generator.block(buffer);
    file.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    written += buffer.size();
    buffer.clear();
  }
  // Closing flushes what is still buffered. Stream errors persist, so the one check below covers
  // each write as well as the close.
  file.close();
  if (!file) return std::nullopt;
  return written;
}

}  // namespace quorvane::bench
