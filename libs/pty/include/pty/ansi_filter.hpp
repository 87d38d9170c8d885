#pragma once
// Removes the escape sequences the interface's terminal must not act on from
// shell output, passing every other byte through unchanged and in order:
//   OSC 0, 2, 7, 9, 50, 52, 705 (titles, folder reports, notifications,
//   font and clipboard requests), OSC 6973 (a command's text, which the
//   shell integration reports for the history), CSI 21 t (title report request),
//   ESC c (full reset) and ESC Z (identification request).
// A sequence split across chunks is held back until its end arrives. What is
// held back from this untrusted stream is bounded: past kMaxCsiParamBytes of
// CSI parameters, or once an OSC's number exceeds kMaxOscNumber, the held
// bytes are passed and the filter starts over from ordinary text; long OSC
// texts go out (or are discarded) in pieces of kOscPieceBytes.
//
// An OSC's number is read as the interface's emulator reads it, by its
// value: after its UTF-8 decoder, which drops what is no character, and
// past the C0 controls it ignores there, so any count of leading zeros or
// such bytes hides no removed number. Only the bytes the emulator reads as
// nothing (leading zeros but one, those controls, dropped bytes) are left
// out of a passed OSC's number. Bytes that would continue a UTF-8 character
// right after a removed sequence are left out too: that sequence ended the
// character, so the page reads them as nothing, and they must not join the
// text on each side of it into a character.
//
// What the interface's emulator would spend unbounded time on is cut down
// to the screen: the counts of controls that repeat (scrolls, inserted and
// deleted lines and cells, erased cells, REP, cursor moves and tabs) are
// rewritten to the screen's size when larger, which draws the same screen.
// An OSC ends where that emulator ends it: at BEL, at ST, or at an ESC that
// begins another sequence. A removed OSC is removed whole however long; one
// that never ends takes everything up to the next escape.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane::pty {

// How long a removed OSC with this number may run before it is abandoned:
// never (the largest size), since the page's emulator reads it to its end.
// 0 for the OSCs that are passed on.
[[nodiscard]] std::size_t dropped_osc_limit(std::uint16_t number);

class AnsiFilter {
 public:
  // No real control sequence comes near this; it only caps memory.
  static constexpr std::size_t kMaxCsiParamBytes = 1024;
  // Above every OSC number the filter removes: a larger one is passed as
  // it comes, and reads as this.
  static constexpr std::uint16_t kMaxOscNumber = 65535;
  // A held OSC is released or discarded whenever it reaches this size.
  static constexpr std::size_t kOscPieceBytes = 1024;
  // C0 controls (and DEL) held inside an escape or a CSI: at this many, an
  // escape's go out ahead of it, and a CSI is passed as it comes.
  static constexpr std::size_t kMaxEscapeControls = 64;

  AnsiFilter();

  // The screen the counts are cut down to; until told, kUnknownScreen.
  void set_screen(int rows, int cols);
  static constexpr int kUnknownScreen = 4096;
  // REP prints at most one screenful of cells, and never more than this.
  static constexpr int kMaxRepeat = 65535;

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
    kCsiTail,  // past the parameter bound: passed as it comes
    kC1,       // after 0xC2, which may begin the C1 CSI (C2 9B) or OSC (C2 9D)
  };

  void pass(std::vector<std::uint8_t>& out);
  void drop(std::vector<std::uint8_t>& out);
  // Before a removed sequence: ends the string it would have ended.
  void end_string(std::vector<std::uint8_t>& out);
  // Drops the sequence but the C0 controls the emulator acts on inside it.
  void pass_executed(std::vector<std::uint8_t>& out);
  [[nodiscard]] bool osc_dropped() const;
  [[nodiscard]] bool csi_is_title_report() const;
  void csi_track(std::uint8_t b);
  [[nodiscard]] bool csi_needs_clamp(std::uint8_t final) const;
  void put_clamped(std::uint8_t final, std::vector<std::uint8_t>& out) const;
  void start_csi();
  void start_osc();
  [[nodiscard]] bool in_csi() const;
  void sequence_character(std::vector<std::uint8_t>& out, const std::uint8_t*& p);
  void osc_number_character(const std::uint8_t*& p);
  // A control sequence of parameters and a final byte whole at `p` (an ESC
  // in text), passed or cut down as the bytes one by one would be; past it,
  // or null for any other kind, which is read byte by byte.
  const std::uint8_t* whole_csi(const std::uint8_t* p, const std::uint8_t* end,
                                std::vector<std::uint8_t>& out);
  void end_osc_before(std::size_t tail, std::vector<std::uint8_t>& out);

  std::vector<std::uint8_t> sequence_;
  std::vector<std::uint8_t> params_;
  std::uint16_t osc_number_ = 0;
  bool osc_has_digit_ = false;
  std::size_t osc_length_ = 0;  // bytes after ESC ]
  bool osc_c2_ = false;         // the OSC's last byte was 0xC2
  // A character being read inside an escape or a CSI: bytes still to come,
  // the code point so far, the range of its next byte, where its lead is.
  int seq_need_ = 0;
  std::uint32_t seq_cp_ = 0;
  std::uint8_t seq_lo_ = 0x80;
  std::uint8_t seq_hi_ = 0xBF;
  std::size_t seq_lead_at_ = 0;
  State state_ = State::kGround;
  // A DCS, SOS, PM or APC string may be open on the page: the last sequence
  // passed began one. Whether one was when the held sequence began.
  bool string_open_ = false;
  bool sequence_in_string_ = false;
  // A sequence was removed since the last text passed: an unfinished
  // character may end the output, which a continuation byte must not finish.
  bool removed_ = false;
  // The CSI read so far: the main values of its first two parameters
  // (saturated), which parameter is being read, and whether it holds
  // nothing but digits, ';' and ':'.
  std::uint32_t csi_values_[2] = {0, 0};
  std::size_t csi_field_ = 0;
  bool csi_in_sub_ = false;
  bool csi_plain_ = true;
  std::size_t csi_controls_ = 0;  // C0 controls and DEL held inside it
  int rows_ = kUnknownScreen;
  int cols_ = kUnknownScreen;
};

}  // namespace quorvane::pty
