#include "pty/ansi_filter.hpp"

#include <algorithm>
#include <array>

namespace quorvane::pty {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

// OSC numbers removed whole: titles (0, 2), folder reports (7, 9),
// font (50), clipboard (52) and 705.
constexpr std::array<std::uint16_t, 7> kDroppedOsc = {0, 2, 7, 9, 50, 52, 705};

bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

AnsiFilter::AnsiFilter() {
  sequence_.reserve(64);
  params_.reserve(32);
}

std::vector<std::uint8_t> AnsiFilter::feed(std::span<const std::uint8_t> chunk) {
  std::vector<std::uint8_t> out;
  out.reserve(chunk.size());
  feed_into(chunk, out);
  return out;
}

void AnsiFilter::pass(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), sequence_.begin(), sequence_.end());
  sequence_.clear();
}

void AnsiFilter::drop() { sequence_.clear(); }

bool AnsiFilter::osc_dropped() const {
  return std::find(kDroppedOsc.begin(), kDroppedOsc.end(), osc_number_) != kDroppedOsc.end();
}

bool AnsiFilter::csi_is_title_report() const {
  static constexpr std::array<std::uint8_t, 3> kSuffix = {';', '2', '1'};
  if (params_.size() == 2) return params_[0] == '2' && params_[1] == '1';
  return params_.size() > 2 && std::equal(kSuffix.begin(), kSuffix.end(), params_.end() - 3);
}

void AnsiFilter::feed_into(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& out) {
  const std::uint8_t* p = chunk.data();
  const std::uint8_t* const end = p + chunk.size();
  while (p != end) {
    if (state_ == State::kGround) {
      // Copy the run of ordinary text up to the next ESC in one go.
      const std::uint8_t* esc = std::find(p, end, kEsc);
      out.insert(out.end(), p, esc);
      p = esc;
      if (p == end) break;
      sequence_.clear();
      sequence_.push_back(kEsc);
      state_ = State::kEscape;
      ++p;
      continue;
    }

    const std::uint8_t b = *p++;
    sequence_.push_back(b);
    switch (state_) {
      case State::kGround:
        break;
      case State::kEscape:
        if (b == '[') {
          params_.clear();
          state_ = State::kCsiEntry;
        } else if (b == ']') {
          osc_number_ = 0;
          osc_digits_ = 0;
          state_ = State::kOscNumber;
        } else if (b == 'Z' || b == 'c') {
          drop();
          state_ = State::kGround;
        } else {
          pass(out);
          state_ = State::kGround;
        }
        break;
      case State::kCsiEntry:
      case State::kCsiParam:
        if (is_intermediate(b) || is_parameter(b)) {
          if (params_.size() >= kMaxCsiParamBytes) {
            // Bound reached: release what is held and read on as text.
            pass(out);
            params_.clear();
            state_ = State::kGround;
            break;
          }
          params_.push_back(b);
          if (is_parameter(b)) state_ = State::kCsiParam;
        } else if (is_final(b)) {
          if (b == 't' && csi_is_title_report()) {
            drop();
          } else {
            pass(out);
          }
          params_.clear();
          state_ = State::kGround;
        } else {
          // A control byte or DEL aborts the sequence; it goes out with it.
          pass(out);
          params_.clear();
          state_ = State::kGround;
        }
        break;
      case State::kOscNumber:
        if (b >= '0' && b <= '9') {
          if (++osc_digits_ > kMaxOscNumberDigits) {
            // Such a number saturates and is never dropped: pass it now.
            pass(out);
            state_ = State::kGround;
            break;
          }
          const unsigned next = osc_number_ * 10u + static_cast<unsigned>(b - '0');
          osc_number_ = static_cast<std::uint16_t>(std::min(next, 65535u));
        } else if (b == kBel) {
          if (osc_dropped()) {
            drop();
          } else {
            pass(out);
          }
          state_ = State::kGround;
        } else if (b == kEsc) {
          state_ = State::kOscEscape;
        } else {
          state_ = osc_dropped() ? State::kOscDrop : State::kOscPass;
        }
        break;
      case State::kOscPass:
        if (b == kEsc) {
          state_ = State::kOscEscape;
        } else if (b == kBel) {
          pass(out);
          state_ = State::kGround;
        } else if (sequence_.size() >= kOscPieceBytes) {
          pass(out);
        }
        break;
      case State::kOscDrop:
        if (b == kEsc) {
          state_ = State::kOscEscape;
        } else if (b == kBel) {
          drop();
          state_ = State::kGround;
        } else if (sequence_.size() >= kOscPieceBytes) {
          drop();
        }
        break;
      case State::kOscEscape:
        if (b == '\\') {
          if (osc_dropped()) {
            drop();
          } else {
            pass(out);
          }
          state_ = State::kGround;
        } else {
          state_ = osc_dropped() ? State::kOscDrop : State::kOscPass;
          // The cut applies here too, or a run of ESC bytes inside an OSC
          // would grow the buffer without end.
          if (sequence_.size() >= kOscPieceBytes) {
            if (state_ == State::kOscPass) {
              pass(out);
            } else {
              drop();
            }
          }
        }
        break;
    }
  }
}

}  // namespace quorvane::pty
