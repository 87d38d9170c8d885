// The filter on arbitrary output: however the bytes are cut into chunks, the
// output is the same; it never holds back more than its bounds allow; and
// no repeat-like control leaves it with a count past the screen.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "pty/ansi_filter.hpp"

using quorvane::pty::AnsiFilter;

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;

// Reads the filtered bytes as the interface's emulator parses a CSI (C0
// controls act inside it, ESC and the one-byte CSI start another) and stops
// at any repeat-like control whose count is past the screen.
void check_counts(const std::vector<std::uint8_t>& out) {
  static const std::string_view kRowsFinals = "ABEFLMSTde";
  static const std::string_view kColsFinals = "@PXCaDG`IZ";
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::size_t at;
    if (out[i] == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
      at = i + 2;
    } else if (out[i] == 0xC2 && i + 1 < out.size() && out[i + 1] == 0x9B) {
      at = i + 2;
    } else {
      continue;
    }
    std::uint64_t values[2] = {0, 0};
    std::size_t field = 0;
    bool plain = true, sub = false;
    for (; at < out.size(); ++at) {
      const std::uint8_t b = out[at];
      if (b >= '0' && b <= '9') {
        if (!sub && field < 2) values[field] = std::min<std::uint64_t>(values[field] * 10 + (b - '0'), 1u << 31);
      } else if (b == ';') {
        ++field;
        sub = false;
      } else if (b == ':') {
        sub = true;
      } else if (b >= 0x20 && b <= 0x3F) {
        plain = false;
      } else if ((b < 0x20 && b != 0x1B && b != 0x18 && b != 0x1A) || b == 0x7F) {
        continue;
      } else {
        break;
      }
    }
    if (at == out.size() || !plain || out[at] < 0x40 || out[at] > 0x7E) continue;
    const char final = static_cast<char>(out[at]);
    std::uint64_t bound0 = 0, bound1 = 0;
    if (final == 'H' || final == 'f') {
      bound0 = kRows;
      bound1 = kCols;
    } else if (kRowsFinals.find(final) != std::string_view::npos) {
      bound0 = kRows;
    } else if (kColsFinals.find(final) != std::string_view::npos) {
      bound0 = kCols;
    } else if (final == 'b') {
      bound0 = kRows * kCols;
    }
    if (bound0 != 0 && values[0] > bound0) std::abort();
    if (bound1 != 0 && field >= 1 && values[1] > bound1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the chunk size of the second pass.
  const std::size_t step = 1 + data[0] % 64;
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  AnsiFilter whole;
  whole.set_screen(kRows, kCols);
  const std::vector<std::uint8_t> expected = whole.feed(input);

  AnsiFilter pieces;
  pieces.set_screen(kRows, kCols);
  std::vector<std::uint8_t> got;
  for (std::size_t at = 0; at < input.size(); at += step) {
    pieces.feed_into(input.subspan(at, std::min(step, input.size() - at)), got);
    // ESC [, the parameters and a character being read in them, or an OSC
    // piece and the ESC of a terminator.
    if (pieces.held_bytes() >
        std::max(AnsiFilter::kMaxCsiParamBytes + 2 + 3, AnsiFilter::kOscPieceBytes + 1)) {
      std::abort();
    }
  }
  if (got != expected) std::abort();
  // It adds bytes only where a sequence begins: a count cut to the screen
  // sent anew, the BEL of an OSC that an ESC, a C1 CSI or a C1 OSC ended.
  const auto starts = static_cast<std::size_t>(
      std::count_if(input.begin(), input.end(),
                    [](std::uint8_t b) { return b == 0x1B || b == 0x9B || b == 0x9D; }));
  if (expected.size() > input.size() + 16 * starts) std::abort();
  check_counts(expected);
  return 0;
}
