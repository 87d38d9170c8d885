#include "pty/ansi_filter.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "runtime/text.hpp"

namespace quorvane::pty {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
// The lead byte of U+0080..U+00BF: C2 9B is the one-character CSI, C2 9C
// the string terminator, and the emulator acts on both wherever they come.
constexpr std::uint8_t kC1Lead = 0xC2;
constexpr std::uint8_t kC1Csi = 0x9B;
constexpr std::uint8_t kC1St = 0x9C;
constexpr std::uint8_t kC1Osc = 0x9D;

// OSC numbers removed whole: titles (0, 2), folder reports (7, 9),
// font (50), clipboard (52), 705 and the shell integration's command text
// (6973).
constexpr std::array<std::uint16_t, 8> kDroppedOsc = {0, 2, 7, 9, 50, 52, 705, 6973};

constexpr std::uint32_t kSaturated = 0x7FFFFFFF;

bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool is_parameter(std::uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool is_c1(std::uint8_t b) { return b >= 0x80 && b <= 0x9F; }
// C0 controls the emulator acts on inside a sequence without leaving it.
bool is_executed(std::uint8_t b) { return b < 0x20 && b != kEsc && b != kCan && b != kSub; }

enum class Axis : std::uint8_t { kNone, kRows, kCols, kCells };

// What a count of this control (its first parameter, or the second for
// CUP and HVP) moves through: repeating past the screen changes nothing.
Axis axis_of(std::uint8_t final, std::size_t field) {
  switch (final) {
    case 'H':
    case 'f':
      return field == 0 ? Axis::kRows : Axis::kCols;
    default:
      break;
  }
  if (field != 0) return Axis::kNone;
  switch (final) {
    case 'A':  // CUU
    case 'B':  // CUD
    case 'e':  // VPR
    case 'E':  // CNL
    case 'F':  // CPL
    case 'd':  // VPA
    case 'L':  // IL
    case 'M':  // DL
    case 'S':  // SU
    case 'T':  // SD
      return Axis::kRows;
    case '@':  // ICH
    case 'P':  // DCH
    case 'X':  // ECH
    case 'C':  // CUF
    case 'a':  // HPR
    case 'D':  // CUB
    case 'G':  // CHA
    case '`':  // HPA
    case 'I':  // CHT
    case 'Z':  // CBT
      return Axis::kCols;
    case 'b':  // REP
      return Axis::kCells;
    default:
      return Axis::kNone;
  }
}

}  // namespace

std::size_t dropped_osc_limit(std::uint16_t number) {
  if (std::find(kDroppedOsc.begin(), kDroppedOsc.end(), number) == kDroppedOsc.end()) return 0;
  // Removed whole however long: the filter holds a piece at a time, and the
  // page's emulator also reads on to the end.
  return std::numeric_limits<std::size_t>::max();
}

AnsiFilter::AnsiFilter() {
  sequence_.reserve(64);
  params_.reserve(32);
}

void AnsiFilter::set_screen(int rows, int cols) {
  rows_ = std::clamp(rows, 1, kUnknownScreen);
  cols_ = std::clamp(cols, 1, kUnknownScreen);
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
  sequence_in_string_ = false;  // its ESC goes out and ends the string itself
}

void AnsiFilter::drop(std::vector<std::uint8_t>& out) {
  end_string(out);
  sequence_.clear();
  removed_ = true;
}

void AnsiFilter::end_string(std::vector<std::uint8_t>& out) {
  // The removed sequence's ESC would have ended the string. The one-byte
  // ST ends it alike and does nothing else, not even part a combining mark
  // from the character before, which ESC \ would.
  if (!std::exchange(sequence_in_string_, false)) return;
  out.push_back(kC1Lead);
  out.push_back(kC1St);
}

void AnsiFilter::pass_executed(std::vector<std::uint8_t>& out) {
  if (sequence_.empty()) return;
  removed_ = true;
  end_string(out);
  std::copy_if(sequence_.begin() + 1, sequence_.end(), std::back_inserter(out), is_executed);
  sequence_.clear();
}

bool AnsiFilter::osc_dropped() const {
  return std::find(kDroppedOsc.begin(), kDroppedOsc.end(), osc_number_) != kDroppedOsc.end();
}

bool AnsiFilter::csi_is_title_report() const {
  static constexpr std::array<std::uint8_t, 3> kSuffix = {';', '2', '1'};
  if (params_.size() == 2) return params_[0] == '2' && params_[1] == '1';
  return params_.size() > 2 && std::equal(kSuffix.begin(), kSuffix.end(), params_.end() - 3);
}

void AnsiFilter::start_csi() {
  params_.clear();
  csi_values_[0] = csi_values_[1] = 0;
  csi_field_ = 0;
  csi_in_sub_ = false;
  csi_plain_ = true;
  csi_controls_ = 0;
  state_ = State::kCsiEntry;
}

void AnsiFilter::start_osc() {
  osc_number_ = 0;
  osc_has_digit_ = false;
  osc_length_ = 0;
  osc_c2_ = false;
  seq_need_ = 0;
  state_ = State::kOscNumber;
}

bool AnsiFilter::in_csi() const {
  return state_ == State::kCsiEntry || state_ == State::kCsiParam || state_ == State::kCsiTail;
}

// A whole character read inside an escape or a CSI, its bytes the last of the
// sequence. A C1 control starts its own sequence and voids this one, as ESC
// does (else removing the next sequence would join this one to the text
// after it); the byte-order mark the decoder drops; other text ends the
// sequence unread, and the page drops it with the sequence.
void AnsiFilter::sequence_character(std::vector<std::uint8_t>& out, const std::uint8_t*& p) {
  if (seq_cp_ == 0xFEFF) {
    sequence_.resize(seq_lead_at_);
    return;
  }
  if (seq_cp_ <= 0x9F) {
    sequence_.resize(seq_lead_at_);
    if (state_ == State::kCsiTail) out.push_back(kCan);
    pass_executed(out);
    params_.clear();
    // Read as in text: the lead, then its byte again.
    sequence_.push_back(kC1Lead);
    state_ = State::kC1;
    --p;
    return;
  }
  pass(out);
  params_.clear();
  state_ = State::kGround;
}

// A whole character read inside an OSC's number, its bytes the last held.
// The byte-order mark the decoder drops; a C1 control is read as in the
// OSC's text (its lead, then its byte again); other text ends the number.
void AnsiFilter::osc_number_character(const std::uint8_t*& p) {
  if (seq_cp_ == 0xFEFF) {
    sequence_.resize(seq_lead_at_);
    return;
  }
  state_ = osc_dropped() ? State::kOscDrop : State::kOscPass;
  if (seq_cp_ <= 0x9F) {
    sequence_.pop_back();
    osc_c2_ = true;
    --p;
  }
}

void AnsiFilter::csi_track(std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (!csi_in_sub_ && csi_field_ < 2) {
      std::uint32_t& v = csi_values_[csi_field_];
      v = std::min<std::uint64_t>(std::uint64_t{v} * 10 + (b - '0'), kSaturated);
    }
  } else if (b == ';') {
    ++csi_field_;
    csi_in_sub_ = false;
  } else if (b == ':') {
    csi_in_sub_ = true;
  } else {
    csi_plain_ = false;  // a private leader, an intermediate, or an ignored form
  }
}

bool AnsiFilter::csi_needs_clamp(std::uint8_t final) const {
  if (!csi_plain_) return false;
  for (std::size_t field = 0; field < 2 && field <= csi_field_; ++field) {
    const Axis axis = axis_of(final, field);
    if (axis == Axis::kNone) continue;
    const std::uint32_t bound =
        axis == Axis::kRows   ? static_cast<std::uint32_t>(rows_)
        : axis == Axis::kCols ? static_cast<std::uint32_t>(cols_)
                              : static_cast<std::uint32_t>(std::min(rows_ * cols_, kMaxRepeat));
    if (csi_values_[field] > bound) return true;
  }
  return false;
}

// The control with its counts cut to the screen; the parameters past the
// ones it reads, and sub-parameters, mean nothing to it and are left out.
void AnsiFilter::put_clamped(std::uint8_t final, std::vector<std::uint8_t>& out) const {
  std::string text = "\x1b[";
  const std::size_t fields =
      axis_of(final, 1) == Axis::kNone ? 1 : std::min<std::size_t>(csi_field_ + 1, 2);
  for (std::size_t field = 0; field < fields; ++field) {
    const Axis axis = axis_of(final, field);
    const std::uint32_t bound =
        axis == Axis::kRows   ? static_cast<std::uint32_t>(rows_)
        : axis == Axis::kCols ? static_cast<std::uint32_t>(cols_)
                              : static_cast<std::uint32_t>(std::min(rows_ * cols_, kMaxRepeat));
    if (field != 0) text += ';';
    text += std::to_string(std::min(csi_values_[field], bound));
  }
  text += static_cast<char>(final);
  out.insert(out.end(), text.begin(), text.end());
}

// Ends the OSC held in the sequence buffer before its last `tail` bytes,
// which are left there: removed or passed on whole.
void AnsiFilter::end_osc_before(std::size_t tail, std::vector<std::uint8_t>& out) {
  const auto cut = sequence_.end() - static_cast<std::ptrdiff_t>(tail);
  // A C1 lead the terminator cut off is no character (the page's decoder
  // drops it); passed, it could lead a byte that follows a removed sequence.
  auto last = cut;
  if (last != sequence_.begin() && *(last - 1) == kC1Lead) --last;
  if (!osc_dropped()) {
    out.insert(out.end(), sequence_.begin(), last);
  } else {
    end_string(out);
    removed_ = true;
  }
  sequence_.erase(sequence_.begin(), cut);
}

const std::uint8_t* AnsiFilter::whole_csi(const std::uint8_t* p, const std::uint8_t* end,
                                          std::vector<std::uint8_t>& out) {
  if (*p != kEsc || end - p < 3 || p[1] != '[') return nullptr;
  const std::uint8_t* const params = p + 2;
  const std::uint8_t* q = params;
  const std::uint8_t* const bound =
      params +
      std::min<std::ptrdiff_t>(end - params, static_cast<std::ptrdiff_t>(kMaxCsiParamBytes));
  while (q != bound && is_parameter(*q)) ++q;
  // A title report request is read in full below.
  if (q == end || !is_final(*q) || *q == 't') return nullptr;
  const bool in_string = std::exchange(string_open_, false);
  start_csi();
  for (const std::uint8_t* b = params; b != q; ++b) csi_track(*b);
  const std::uint8_t final = *q;
  if (csi_needs_clamp(final)) {
    sequence_in_string_ = in_string;
    end_string(out);
    put_clamped(final, out);
  } else {
    out.insert(out.end(), p, q + 1);
  }
  sequence_.clear();
  sequence_in_string_ = false;
  state_ = State::kGround;
  return q + 1;
}

void AnsiFilter::feed_into(std::span<const std::uint8_t> chunk, std::vector<std::uint8_t>& out) {
  const std::uint8_t* p = chunk.data();
  const std::uint8_t* const end = p + chunk.size();
  while (p != end) {
    if (state_ == State::kGround) {
      if (removed_) {
        // The removed sequence ended any character begun before it, so the
        // bytes that would continue one are no characters on the page:
        // passed, they would join what came before into a character.
        while (p != end && (*p & 0xC0) == 0x80) ++p;
        if (p == end) break;
        removed_ = false;
      }
      // Copy the run of ordinary text up to the next ESC or C1 lead in one go.
      const std::string_view text(reinterpret_cast<const char*>(p),
                                  static_cast<std::size_t>(end - p));
      const std::size_t at =
          runtime::find_either(text, static_cast<char>(kEsc), static_cast<char>(kC1Lead));
      const std::uint8_t* stop = at == std::string_view::npos ? end : p + at;
      out.insert(out.end(), p, stop);
      p = stop;
      if (p == end) break;
      if (const std::uint8_t* after = whole_csi(p, end, out)) {
        p = after;
        continue;
      }
      sequence_.clear();
      sequence_.push_back(*p);
      sequence_in_string_ = std::exchange(string_open_, false);
      state_ = *p == kEsc ? State::kEscape : State::kC1;
      ++p;
      continue;
    }

    const std::uint8_t b = *p++;
    sequence_.push_back(b);
    // Reads `b` again in the state just set, as the first byte of what follows.
    const auto again = [&] {
      sequence_.pop_back();
      --p;
    };
    // Inside an escape or a CSI the page decodes UTF-8 before it parses, so
    // here too: a byte no decoder reads is dropped and the sequence goes on.
    // So also in an OSC's number, where the bytes it drops do not end it.
    if ((state_ == State::kEscape || in_csi() || state_ == State::kOscNumber) &&
        (seq_need_ > 0 || b >= 0x80)) {
      if (seq_need_ > 0 && b >= seq_lo_ && b <= seq_hi_) {
        seq_cp_ = (seq_cp_ << 6) | (b & 0x3F);
        seq_lo_ = 0x80;
        seq_hi_ = 0xBF;
        if (--seq_need_ == 0) {
          if (state_ == State::kOscNumber)
            osc_number_character(p);
          else
            sequence_character(out, p);
        }
      } else if (seq_need_ > 0) {
        // A lead without its continuation is no character: the decoder drops
        // it and reads this byte anew.
        sequence_.resize(seq_lead_at_);
        seq_need_ = 0;
        --p;
      } else if (b >= 0xC2 && b <= 0xF4) {
        seq_need_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        seq_cp_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
        seq_lo_ = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        seq_hi_ = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        seq_lead_at_ = sequence_.size() - 1;
      } else {
        sequence_.pop_back();
      }
      continue;
    }
    switch (state_) {
      case State::kGround:
        break;
      case State::kC1:
        if (b == kC1Csi) {
          start_csi();
        } else if (b == kC1Osc) {
          start_osc();
        } else if (b >= 0x80 && b <= 0xBF) {
          // Text goes on inside a string; another C1 control ends it, and
          // DCS, SOS, PM and APC begin one.
          if (b >= 0xA0) string_open_ = sequence_in_string_;
          string_open_ = string_open_ || b == 0x90 || b == 0x98 || b == 0x9E || b == 0x9F;
          sequence_in_string_ = false;
          again();
          pass(out);
          state_ = State::kGround;
        } else {
          // A lead without its continuation is no character; the page's
          // decoder drops it. Passed, it would lead the byte after a removed
          // sequence, and C2 with 9B after it is a CSI the filter never read.
          string_open_ = std::exchange(sequence_in_string_, false);
          again();
          drop(out);
          state_ = State::kGround;
        }
        break;
      case State::kEscape:
        if (b == '[') {
          start_csi();
        } else if (b == ']') {
          start_osc();
        } else if (b == 'Z' || b == 'c') {
          // Removed, but for the controls acted on before it.
          sequence_.pop_back();
          pass_executed(out);
          state_ = State::kGround;
        } else if (b == kEsc) {
          // ESC starts over: of this one only the controls acted on remain,
          // so that nothing the filter removes next can join it to later text.
          again();
          pass_executed(out);
          state_ = State::kGround;
        } else if (is_executed(b) || b == 0x7F) {
          // Acted on (or ignored) in place; the escape goes on. Past a few,
          // they go out ahead of it, which holds nothing unbounded.
          if (sequence_.size() > kMaxEscapeControls) {
            pass_executed(out);
            sequence_.push_back(kEsc);
          }
        } else {
          // DCS, SOS, PM and APC strings run to the next ESC, CAN, SUB or
          // C1 control, which a removed sequence must not take with it.
          string_open_ = b == 'P' || b == 'X' || b == '^' || b == '_';
          pass(out);
          state_ = State::kGround;
        }
        break;
      case State::kCsiEntry:
      case State::kCsiParam:
      case State::kCsiTail:
        if (is_intermediate(b) || is_parameter(b)) {
          csi_track(b);
          if (state_ == State::kCsiTail) {
            pass(out);
          } else if (params_.size() >= kMaxCsiParamBytes) {
            // Bound reached: what is held goes out, the rest as it comes.
            pass(out);
            state_ = State::kCsiTail;
          } else {
            params_.push_back(b);
            if (is_parameter(b)) state_ = State::kCsiParam;
          }
        } else if (is_final(b)) {
          if (csi_needs_clamp(b)) {
            sequence_.pop_back();
            if (state_ == State::kCsiTail) {
              // The start is out already: cancel it and send the control anew.
              out.push_back(kCan);
              sequence_.clear();
            } else {
              // The C0 controls acted on inside it keep their place before it.
              pass_executed(out);
            }
            put_clamped(b, out);
            removed_ = false;  // rewritten, not removed
          } else if (b == 't' && state_ != State::kCsiTail && csi_is_title_report()) {
            // Removed, but for the controls acted on inside it.
            pass_executed(out);
          } else {
            pass(out);
          }
          params_.clear();
          state_ = State::kGround;
        } else if (is_executed(b) || b == 0x7F) {
          // Acted on (or ignored) in place; the sequence goes on. Past a few
          // held, what is held goes out, the rest as it comes.
          if (state_ == State::kCsiTail) {
            pass(out);
          } else if (++csi_controls_ >= kMaxEscapeControls) {
            pass(out);
            state_ = State::kCsiTail;
          }
        } else if (b == kCan || b == kSub) {
          pass(out);
          params_.clear();
          state_ = State::kGround;
        } else if (b == kEsc) {
          // ESC starts a new sequence and this one is void. Of what is held
          // only the controls acted on go out; what is out already is
          // cancelled, or removing the next sequence would join this one
          // to the text after it.
          again();
          if (state_ == State::kCsiTail) out.push_back(kCan);
          pass_executed(out);
          params_.clear();
          state_ = State::kGround;
        } else {
          // Text beyond ASCII ends this one unread.
          again();
          pass(out);
          params_.clear();
          state_ = State::kGround;
        }
        break;
      case State::kOscNumber:
        ++osc_length_;
        if (b >= '0' && b <= '9') {
          // Read by its value, as the page reads it: leading zeros change
          // nothing, so but the first they are not held.
          if (std::exchange(osc_has_digit_, true) && osc_number_ == 0 && b == '0')
            sequence_.pop_back();
          const unsigned next = osc_number_ * 10u + static_cast<unsigned>(b - '0');
          if (next > kMaxOscNumber) {
            // Above every number removed: pass it now.
            osc_number_ = kMaxOscNumber;
            pass(out);
            state_ = State::kOscPass;
            break;
          }
          osc_number_ = static_cast<std::uint16_t>(next);
        } else if (b == kBel || b == kCan || b == kSub) {
          end_osc_before(b == kBel ? 0 : 1, out);
          pass(out);
          state_ = State::kGround;
        } else if (b == kEsc) {
          state_ = State::kOscEscape;
        } else if (b < 0x20) {
          // The page ignores other C0 controls inside an OSC: they do not end
          // its number (5, a control, 2 is 52) and need not be held.
          sequence_.pop_back();
        } else {
          state_ = osc_dropped() ? State::kOscDrop : State::kOscPass;
        }
        break;
      case State::kOscPass:
      case State::kOscDrop: {
        ++osc_length_;
        const bool after_c2 = std::exchange(osc_c2_, false);
        if (b == kEsc) {
          state_ = State::kOscEscape;
        } else if (b == kBel || b == kCan || b == kSub || (after_c2 && b == kC1St)) {
          // BEL and ST end it; CAN and SUB cancel it and act themselves.
          end_osc_before(b == kCan || b == kSub ? 1 : 0, out);
          pass(out);
          state_ = State::kGround;
        } else if (after_c2 && is_c1(b)) {
          // Any other C1 control ends the string and acts from here. A
          // passed OSC gets its BEL before a CSI, which may be one the
          // filter removes or voids.
          const bool passed = !osc_dropped();
          end_osc_before(2, out);
          if (b == kC1Csi || b == kC1Osc) {
            if (passed) out.push_back(kBel);
            if (b == kC1Csi)
              start_csi();
            else
              start_osc();
          } else {
            string_open_ = b == 0x90 || b == 0x98 || b == 0x9E || b == 0x9F;
            pass(out);
            state_ = State::kGround;
          }
        } else if (state_ == State::kOscDrop) {
          osc_c2_ = b == kC1Lead;
          if (osc_length_ > dropped_osc_limit(osc_number_)) {
            // Never ended: give it up; from this byte on it is output again.
            again();
            drop(out);
            state_ = State::kGround;
          } else if (sequence_.size() >= kOscPieceBytes) {
            // A C1 lead last stays held: it may begin the terminator.
            drop(out);
            if (osc_c2_) sequence_.push_back(kC1Lead);
          }
        } else {
          osc_c2_ = b == kC1Lead;
          if (sequence_.size() >= kOscPieceBytes) {
            if (osc_c2_) sequence_.pop_back();
            pass(out);
            if (osc_c2_) sequence_.push_back(kC1Lead);
          }
        }
        break;
      }
      case State::kOscEscape:
        ++osc_length_;
        if (b == '\\') {
          if (osc_dropped()) {
            drop(out);
          } else {
            pass(out);
          }
          state_ = State::kGround;
        } else {
          // The ESC ended the OSC and begins the next sequence. A passed
          // OSC gets its BEL, which ends it alike, in case that sequence
          // is one the filter removes.
          const bool passed = !osc_dropped();
          end_osc_before(2, out);
          if (passed) out.push_back(kBel);
          state_ = State::kEscape;
          again();
        }
        break;
    }
  }
}

}  // namespace quorvane::pty
