/*
 * Paints the default window icon once as RGBA bytes and hands out the same static array on every
 * call. The shapes are fixed in pixels around (8, 8) and do not scale with kIconSize.
 */
#include "shell/config.hpp"

#include <cmath>

namespace quorvane::shell {

const std::array<std::uint8_t, kIconSize * kIconSize * 4>& default_window_icon() {
  // A rounded blue square with a white ring and tail, drawn once.
  static const auto icon = [] {
    std::array<std::uint8_t, kIconSize * kIconSize * 4> px{};
    for (int y = 0; y < kIconSize; ++y) {
      for (int x = 0; x < kIconSize; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        // How far the pixel centre lies beyond the 5-pixel core. Pixel (0, 0) gives 2.5 on both
        // axes, and 12.5 > 9 cuts the corner off.
        const double corner_x = std::max(std::abs(cx - 8.0) - 5.0, 0.0);
        const double corner_y = std::max(std::abs(cy - 8.0) - 5.0, 0.0);
        const bool inside = corner_x * corner_x + corner_y * corner_y <= 9.0;
        const double r = std::hypot(cx - 8.0, cy - 7.5);
        const bool ring = std::abs(r - 4.0) < 0.9;
        const bool tail = cx >= 10.0 && cx <= 13.5 && std::abs((cx - cy) - 0.0) < 1.0;
        auto* p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
        // The array starts zeroed, so skipped pixels stay fully transparent.
        if (!inside) continue;
        if (ring || tail) {
          p[0] = p[1] = p[2] = 0xff;
        } else {
          p[0] = 0x1f;
          p[1] = 0x6f;
          p[2] = 0xeb;
        }
        p[3] = 0xff;
      }
    }
    return px;
  }();
  return icon;
}

}  // namespace quorvane::shell
