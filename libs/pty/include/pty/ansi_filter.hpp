#pragma once
// Removes the escape sequences the interface's terminal must not act on from
// shell output, passing every other byte through unchanged and in order:
//   OSC 0, 2, 7, 9, 50, 52, 705 (titles, folder reports, notifications,
//   font and clipboard requests), CSI 21 t (title report request),
//   ESC c (full reset) and ESC Z (identification request).
// A sequence split across chunks is held back until its end arrives. What is
// held back from this untrusted stream is bounded: past kMaxCsiParamBytes of
// CSI parameters or kMaxOscNumberDigits digits of an OSC number, the held
// bytes are passed and the filter starts over from ordinary text; long OSC
// texts go out (or are discarded) in pieces of kOscPieceBytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::pty {

class AnsiFilter {
 public:
  // No real control sequence comes near this; it only caps memory.
  static constexpr std::size_t kMaxCsiParamBytes = 1024;
  // Eight digits already exceed every OSC number (they saturate at 65535).
  static constexpr std::size_t kMaxOscNumberDigits = 8;
  // A held OSC is released or discarded whenever it reaches this size.
  static constexpr std::size_t kOscPieceBytes = 1024;

  AnsiFilter();

  // Returns the bytes of `chunk` to forward, plus held bytes of earlier
  // chunks that this one completes; holds back an unfinished sequence.
  // Never fails.
  [[nodiscard]] std::vector<std::uint8_t> feed(std::span<const std::uint8_t> chunk);

  // Appends the forwarded bytes to `out` instead of returning a new buffer.
  void feed_into(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& out);

  // Bytes currently held back (for tests and diagnostics).
  [[nodiscard]] std::size_t held_bytes() const { return sequence_.size(); }

 private:
  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kCsiEntry,
    kCsiParam,
    kOscEscape,
    kOscNumber,
    kOscPass,
    kOscDrop,
  };

  void pass(std::vector<std::uint8_t>& out);
  void drop();
  [[nodiscard]] bool osc_dropped() const;
  [[nodiscard]] bool csi_is_title_report() const;

  std::vector<std::uint8_t> sequence_;
  std::vector<std::uint8_t> params_;
  std::uint16_t osc_number_ = 0;
  std::size_t osc_digits_ = 0;
  State state_ = State::kGround;
};

}  // namespace quorvane::pty
