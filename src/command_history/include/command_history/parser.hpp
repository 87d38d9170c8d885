#pragma once
// Capture of commands from what passes through a pane.
//
// From the shell's output: OSC 133 command marks (A prompt start, B command
// start, C command executed, D;code command finished) and the alternate
// screen, where typing is a program's, not a command. A marked shell's
// command is the text the shell reports before C (OSC 6973, percent-encoded),
// else the line its editor echoed between B and C, read as the screen shows it. Output that lands
// at the prompt before anything has been typed (a background job finishing) is no echo: it moves
// where the line starts. From the user's input: the line being typed, for shells that print no
// marks. A line whose keys the parser cannot replay (Tab completion,
// arrows, history recall, search) is read from its echo instead, and only
// when that echo agrees with the keys; a line cancelled with Ctrl+C is not
// a command.
//
// Typed input is a password risk: it is not tracked while the terminal hides
// it (ECHO off, ICANON on), and not at all in a pane whose shell prints
// marks, where the echoed line says what ran.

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

// Whether the terminal currently hides what is typed (a password prompt).
enum class Typing { kShown, kHidden };

struct Clock {
  runtime::UtcTime (*utc)() = &runtime::utc_now;
  std::chrono::steady_clock::time_point (*monotonic)() = &std::chrono::steady_clock::now;
};

struct PaneParser {
  explicit PaneParser(Clock clock = {}) : clock(clock), registered_at(clock.monotonic()) { output.reserve(4096); }

  Clock clock;
  std::string output;       // bytes not yet consumed by the mark scan
  std::size_t searched = 0;  // how much of its start holds no mark's beginning
  std::string line;         // the line being typed, as bytes
  std::string prompt_line;  // the last non-blank screen line when a line was ended
  std::optional<std::string> collected;  // the echo since B, as printed
  std::optional<std::string> reported;   // the command's text as the shell reported it
  std::chrono::steady_clock::time_point registered_at;
  std::size_t escape_len = 0;
  bool in_escape = false;
  bool awaiting_prompt = false;
  bool alt_screen = false;
  CaptureMode mode = CaptureMode::kUndecided;
  std::string prompt_tail;  // the prompt's last line before B, as printed
  std::uint16_t cols = 80;  // the pane's width, where the echoed line wraps
  // Keys that may still reach the shell's line editor, so output after B may
  // be their echo: lines ended by Enter that no command start (C) or new
  // prompt has taken yet (typed ahead, pasted), and keys after the last one.
  std::uint32_t lines_ahead = 0;
  bool typed = false;
  bool at_prompt = false;  // B seen, no C yet
  // The typed line, for shells without marks.
  bool line_begun = false;
  bool line_replayable = true;            // every key so far has a known effect
  std::string line_prefix;                // the line before the first key that had not
  std::string line_suffix;                // printable keys since the last such key
  std::string typed_prompt;               // the screen row the line began on
  std::optional<std::string> typed_echo;  // output since the line began, when it is the echo
  bool screen_read_pending = false;       // an ended line waits for its echo's end
};

std::vector<CaptureEvent> track_input_line(PaneParser& parser, std::string_view input,
                                           Typing typing = Typing::kShown);
std::vector<CaptureEvent> parse_shell_marks(PaneParser& parser, std::string_view output);

// True for a command that must not be recorded: it starts with a blank, or
// looks like it carries a secret.
bool is_sensitive_command(std::string_view raw);

using runtime::trim;

}  // namespace quorvane::command_history
