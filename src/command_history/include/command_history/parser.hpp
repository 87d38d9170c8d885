#pragma once
// Capture of commands from what passes through a pane.
//
// From the shell's output: OSC 133 command marks (A prompt start, B command
// start, C command executed, D;code command finished) and the screen modes
// that make typing meaningless (alternate screen, bracketed paste). From the
// user's input: the line being typed, for shells that print no marks.
//
// Typed input is a password risk: it is not tracked while the terminal does
// not echo it, and in a pane whose shell prints marks a typed line counts
// only when it was typed at the shell's prompt (between A/B and C), never at
// a program's own prompt.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/text.hpp"
#include "runtime/time.hpp"

namespace quorvane::command_history {

// Unconsumed output beyond this many bytes without a complete mark is cut
// to its last kOutputKeepBytes (a mark split at the cut survives).
inline constexpr std::size_t kMaxOutputBytes = 16384;
inline constexpr std::size_t kOutputKeepBytes = 16;
// A pane that shows no mark for this long after registration is taken to
// run a shell without marks.
inline constexpr std::chrono::seconds kMarksWait{30};
// How much of the newest output the prompt and end-of-command checks read.
inline constexpr std::size_t kPromptScanBytes = 256;
inline constexpr std::size_t kLastLineScanBytes = 128;

enum class CaptureMode { kUndecided, kMarks, kTyped };

struct Started {
  std::string command;  // trimmed
  std::string raw;      // as typed or collected, for the leading-blank rule
  runtime::UtcTime at;
};
struct Finished {
  std::optional<std::int32_t> exit_code;
  runtime::UtcTime at;
};
using CaptureEvent = std::variant<Started, Finished>;

// Whether the terminal currently echoes what is typed.
enum class Echo { kOn, kOff };

struct Clock {
  runtime::UtcTime (*utc)() = &runtime::utc_now;
  std::chrono::steady_clock::time_point (*monotonic)() = &std::chrono::steady_clock::now;
};

struct PaneParser {
  explicit PaneParser(Clock clock = {}) : clock(clock), registered_at(clock.monotonic()) { output.reserve(4096); }

  Clock clock;
  std::string output;       // bytes not yet consumed by the mark scan
  std::string line;         // the line being typed, as bytes
  std::string prompt_line;  // the last non-blank screen line when a line was ended
  std::optional<std::string> collected;
  std::chrono::steady_clock::time_point registered_at;
  std::size_t escape_len = 0;
  bool in_escape = false;
  bool awaiting_prompt = false;
  bool alt_screen = false;
  bool bracketed_paste = false;
  bool at_prompt = false;  // between a prompt mark (A or B) and C
  CaptureMode mode = CaptureMode::kUndecided;
};

std::vector<CaptureEvent> track_input_line(PaneParser& parser, std::string_view input, Echo echo = Echo::kOn);
std::vector<CaptureEvent> parse_shell_marks(PaneParser& parser, std::string_view output);

// True for a command that must not be recorded: it starts with a blank, or
// looks like it carries a secret.
bool is_sensitive_command(std::string_view raw);

using runtime::trim;

}  // namespace quorvane::command_history
