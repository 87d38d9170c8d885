// The filter on arbitrary output: however the bytes are cut into chunks, the
// output is the same; it never holds back more than its bounds allow and
// never adds bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "pty/ansi_filter.hpp"

using quorvane::pty::AnsiFilter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the chunk size of the second pass.
  const std::size_t step = 1 + data[0] % 64;
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  AnsiFilter whole;
  const std::vector<std::uint8_t> expected = whole.feed(input);

  AnsiFilter pieces;
  std::vector<std::uint8_t> got;
  for (std::size_t at = 0; at < input.size(); at += step) {
    pieces.feed_into(input.subspan(at, std::min(step, input.size() - at)), got);
    // ESC [ and the parameters, or an OSC piece and the ESC of a terminator.
    if (pieces.held_bytes() >
        std::max(AnsiFilter::kMaxCsiParamBytes + 2, AnsiFilter::kOscPieceBytes + 1)) {
      std::abort();
    }
  }
  if (got != expected) std::abort();
  if (expected.size() > input.size()) std::abort();
  return 0;
}
