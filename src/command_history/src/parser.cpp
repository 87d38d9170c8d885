#include "command_history/parser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "pty/echoed_line.hpp"
#include "pty/osc_cwd.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::command_history {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kMarkPrefix = "\x1b]133;";
// The accepted command's text, percent-encoded, which the shell integration
// prints before C.
constexpr std::string_view kTextPrefix = "\x1b]6973;";

// Where the first mark or command text begins, at or after `from`.
std::size_t first_sequence(std::string_view s, std::size_t from = 0) {
  // Both begin with ESC ]: one pass over output full of other escapes.
  for (auto at = runtime::find_pair(s, kEsc, ']', from); at != std::string_view::npos;
       at = runtime::find_pair(s, kEsc, ']', at + 1)) {
    const auto rest = s.substr(at);
    if (rest.starts_with(kMarkPrefix) || rest.starts_with(kTextPrefix)) return at;
  }
  return std::string_view::npos;
}

// Drops the first `n` bytes of the unconsumed output.
void consume_output(PaneParser& p, std::size_t n) {
  p.output.erase(0, n);
  p.searched = p.searched > n ? p.searched - n : 0;
}

std::string_view tail(std::string_view s, std::size_t n) {
  return s.size() > n ? s.substr(s.size() - n) : s;
}

// Removes the last whole character of a UTF-8 line.
void pop_character(std::string& line) {
  while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
  if (!line.empty()) line.pop_back();
}

void remember_prompt_line(PaneParser& p) {
  const std::string text = runtime::lossy_utf8(tail(p.output, kPromptScanBytes));
  std::string_view rest = text;
  for (;;) {
    const auto nl = rest.rfind('\n');
    const std::string_view piece = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    if (!trim(piece).empty()) {
      p.prompt_line = std::string(runtime::trim_end(piece));
      return;
    }
    if (nl == std::string_view::npos) return;
    rest = rest.substr(0, nl);
  }
}

// The last row of `text`, as printed.
std::string_view last_row(std::string_view text) {
  const auto nl = text.rfind('\n');
  return nl == std::string_view::npos ? text : text.substr(nl + 1);
}

void reset_typed_line(PaneParser& p) {
  p.line.clear();
  p.line_begun = false;
  p.line_replayable = true;
  p.line_prefix.clear();
  p.line_suffix.clear();
  if (!p.screen_read_pending) p.typed_echo.reset();
}

// The first key of a line: what the shell prints from now on is its echo,
// unless a command still runs (typed ahead) or an earlier line's echo has
// not ended yet.
void begin_typed_line(PaneParser& p) {
  p.line_begun = true;
  p.typed_prompt.assign(last_row(tail(p.output, kPromptScanBytes)));
  if (p.awaiting_prompt || p.screen_read_pending) {
    p.screen_read_pending = false;
    p.typed_echo.reset();
  } else {
    p.typed_echo = std::string();
  }
}

// A key whose effect on the line depends on the shell's editor.
void lose_replay(PaneParser& p) {
  if (p.line_replayable) p.line_prefix = p.line;
  p.line_replayable = false;
  p.line_suffix.clear();
}

// Deletes the word before the end of the line and the blanks after it.
void erase_word(std::string& line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  while (!line.empty() && line.back() != ' ' && line.back() != '\t') line.pop_back();
}

void end_line(PaneParser& p, std::vector<CaptureEvent>& events) {
  // A line typed ahead while a command runs leaves the prompt to wait for
  // as it was.
  if (!p.awaiting_prompt) {
    if (p.line_begun && !trim(p.typed_prompt).empty())
      p.prompt_line = std::string(runtime::trim_end(pty::echoed_line("", p.typed_prompt, p.cols)));
    else
      remember_prompt_line(p);
  }
  if (!p.line_replayable) {
    // Read from the screen once the shell has echoed the line's end.
    p.screen_read_pending = p.line_begun && p.typed_echo.has_value();
    if (p.screen_read_pending && p.mode == CaptureMode::kUndecided) p.mode = CaptureMode::kTyped;
    const std::string prefix = std::move(p.line_prefix), suffix = std::move(p.line_suffix);
    reset_typed_line(p);
    p.line_prefix = prefix;
    p.line_suffix = suffix;
    return;
  }
  const std::string raw = runtime::lossy_utf8(p.line);
  reset_typed_line(p);
  const auto command = trim(raw);
  if (command.empty()) return;
  if (p.mode == CaptureMode::kUndecided) p.mode = CaptureMode::kTyped;
  events.push_back(Started{std::string(command), raw, p.clock.utc()});
  p.awaiting_prompt = true;
}

// An ended line the keys alone do not tell: once its echo reaches a line
// feed, the screen's text is the command if it agrees with the keys that
// are known (those before the first unknown one start it, those after the
// last end it). A line that may have wrapped onto the next row is left out,
// and so is one holding a tab the terminal echoed, which reads as blanks.
void read_typed_line_from_screen(PaneParser& p, std::vector<CaptureEvent>& events) {
  if (!p.screen_read_pending || !p.typed_echo) return;
  const auto nl = p.typed_echo->find('\n');
  if (nl == std::string::npos) return;
  const std::string_view echo = std::string_view(*p.typed_echo).substr(0, nl);
  const std::string text = pty::echoed_line(p.typed_prompt, echo, p.cols);
  const std::string row = pty::echoed_line("", p.typed_prompt + std::string(echo), p.cols);
  const std::string prefix = runtime::lossy_utf8(p.line_prefix);
  const std::string suffix(runtime::trim_end(runtime::lossy_utf8(p.line_suffix)));
  const bool tab = echo.find('\t') != std::string_view::npos;
  p.screen_read_pending = false;
  p.typed_echo.reset();
  p.line_prefix.clear();
  p.line_suffix.clear();
  std::size_t row_chars = 0;
  for (const char c : row) row_chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const auto command = trim(text);
  if (command.empty() || row_chars + 1 >= p.cols || tab || !text.starts_with(prefix) ||
      !text.ends_with(suffix))
    return;
  events.push_back(Started{std::string(command), text, p.clock.utc()});
  p.awaiting_prompt = true;
}

void scan_screen_modes(PaneParser& p, std::string_view chunk) {
  // By "[?", rarer than ESC in output full of colours.
  for (std::size_t at = runtime::find_pair(chunk, '[', '?', 1);
       at != std::string_view::npos && at + 2 < chunk.size();
       at = runtime::find_pair(chunk, '[', '?', at + 1)) {
    if (chunk[at - 1] != kEsc) continue;
    const std::size_t i = at - 1;
    std::size_t j = i + 3;
    while (j < chunk.size() && chunk[j] >= '0' && chunk[j] <= '9') ++j;
    if (j == i + 3 || j >= chunk.size() || (chunk[j] != 'h' && chunk[j] != 'l')) continue;
    std::uint32_t mode = 0;
    auto [ptr, ec] = std::from_chars(chunk.data() + i + 3, chunk.data() + j, mode);
    if (ec != std::errc()) continue;
    if (mode == 47 || mode == 1047 || mode == 1049) p.alt_screen = chunk[j] == 'h';
  }
}

std::optional<std::int32_t> exit_code_of(std::string_view payload) {
  if (payload.size() < 2 || payload[1] != ';') return std::nullopt;
  std::string_view text = payload.substr(2);
  text = text.substr(0, text.find(';'));
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t code = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return code;
}

// Scans `output` for complete marks, consuming each. Returns whether it
// stopped at an incomplete sequence or for lack of one.
void scan_marks(PaneParser& p, std::vector<CaptureEvent>& events) {
  while (p.output.size() > kMarkPrefix.size() - 1) {
    // Output held over from earlier chunks was searched then; a mark cut
    // at its end is whole now.
    const auto start = first_sequence(p.output, p.searched);
    if (start == std::string::npos) {
      p.searched = p.output.size() - std::min(p.output.size(), kTextPrefix.size() - 1);
      return;
    }
    const bool text = p.output.compare(start, kTextPrefix.size(), kTextPrefix) == 0;
    const auto payload_at = start + (text ? kTextPrefix : kMarkPrefix).size();
    std::size_t end = std::string::npos, after = 0;
    for (std::size_t i = payload_at; i < p.output.size(); ++i) {
      if (p.output[i] == kBel) {
        end = i;
        after = i + 1;
        break;
      }
      if (p.output[i] == kEsc && i + 1 < p.output.size() && p.output[i + 1] == '\\') {
        end = i;
        after = i + 2;
        break;
      }
    }
    if (end == std::string::npos) return;  // wait for the rest
    const std::string_view payload(p.output.data() + payload_at, end - payload_at);
    if (text) {
      p.reported = pty::percent_decode(payload);
      consume_output(p, after);
      continue;
    }
    const char kind = payload.empty() ? '\0' : payload.front();
    if (kind == 'A' || kind == 'B' || kind == 'C' || kind == 'D') p.mode = CaptureMode::kMarks;
    switch (kind) {
      case 'A':
        p.alt_screen = false;
        // A prompt again without a command start: an empty line was taken.
        if (p.at_prompt && p.lines_ahead > 0) --p.lines_ahead;
        p.at_prompt = false;
        break;
      case 'B': {
        const std::string_view before(p.output.data(), start);
        const auto nl = before.rfind('\n');
        if (p.at_prompt && p.collected && (p.typed || p.lines_ahead > 0) &&
            nl == std::string_view::npos) {
          // The editor redrew its prompt on the line being typed (bash does
          // when an edit brings the line to the last column): the line goes
          // on, and the redraw is part of its echo. Before any key, a redrawn
          // prompt just moves where the line starts.
          p.collected->append(before);
          break;
        }
        p.at_prompt = true;
        p.collected = std::string();
        p.reported.reset();
        p.prompt_tail.assign(nl == std::string_view::npos ? before : before.substr(nl + 1));
        break;
      }
      case 'C':
        if (p.lines_ahead > 0)
          --p.lines_ahead;
        else
          p.typed = false;
        p.at_prompt = false;
        if (p.reported) {
          // The shell's own text wins over the screen's. Stored text is
          // UTF-8: a byte that is not becomes U+FFFD, as on the screen.
          std::string reported = runtime::lossy_utf8(*p.reported);
          p.reported.reset();
          p.collected.reset();
          const auto command = trim(reported);
          if (!command.empty())
            events.push_back(Started{std::string(command), std::move(reported), p.clock.utc()});
        } else if (p.collected) {
          std::string echo = std::move(*p.collected);
          p.collected.reset();
          echo.append(p.output.data(), start);
          // Edits applied, escape sequences and control bytes gone.
          const std::string text = pty::echoed_line(p.prompt_tail, echo, p.cols);
          const auto command = trim(text);
          if (!command.empty())
            events.push_back(Started{std::string(command), text, p.clock.utc()});
        }
        break;
      case 'D':
        events.push_back(Finished{exit_code_of(payload), p.clock.utc()});
        break;
      default:
        break;  // an empty or unknown mark is skipped, not left to block later ones
    }
    consume_output(p, after);
  }
}

// While nothing has been typed at the prompt, what the shell prints after B
// is not the line's echo but output landing on the prompt's line: it joins
// the prompt, so the line is read from where the cursor stands when the
// first key's echo comes. A mark not yet ended stays for the next scan.
void settle_output_before_typing(PaneParser& p) {
  if (!p.collected || p.typed || p.lines_ahead > 0 || p.output.empty()) return;
  std::size_t keep = first_sequence(p.output);
  if (keep == std::string::npos) {
    keep = p.output.size();
    for (const auto prefix : {kMarkPrefix, kTextPrefix}) {
      for (std::size_t n = std::min(prefix.size() - 1, p.output.size()); n > 0; --n) {
        if (std::string_view(p.output).ends_with(prefix.substr(0, n))) {
          keep = std::min(keep, p.output.size() - n);
          break;
        }
      }
    }
  }
  p.prompt_tail.append(p.output, 0, keep);
  consume_output(p, keep);
  // Only the cursor's row matters to where the line starts.
  if (const auto nl = p.prompt_tail.rfind('\n'); nl != std::string::npos)
    p.prompt_tail.erase(0, nl + 1);
  if (p.prompt_tail.size() > kMaxOutputBytes)
    p.prompt_tail.erase(0, p.prompt_tail.size() - kPromptScanBytes);
}

void check_typed_command_end(PaneParser& p, std::vector<CaptureEvent>& events) {
  if (p.mode != CaptureMode::kTyped || !p.awaiting_prompt || p.prompt_line.empty()) return;
  const std::string_view recent = tail(p.output, kPromptScanBytes);
  const bool redraw = recent.find("\x1b[H") != std::string_view::npos ||
                      recent.find("\x1b[J") != std::string_view::npos ||
                      recent.find("\x1b[K") != std::string_view::npos ||
                      recent.find('\r') != std::string_view::npos;
  if (!redraw) return;
  const std::string text = runtime::lossy_utf8(tail(p.output, kLastLineScanBytes));
  const auto nl = text.rfind('\n');
  const std::string_view last = runtime::trim_end(
      nl == std::string::npos ? std::string_view(text) : std::string_view(text).substr(nl + 1));
  // The prompt as printed, or as seen: a title or colour set with it differs.
  if (last.find(p.prompt_line) == std::string_view::npos &&
      pty::echoed_line("", last, p.cols).find(p.prompt_line) == std::string::npos)
    return;
  events.push_back(Finished{std::nullopt, p.clock.utc()});
  p.awaiting_prompt = false;
  // The prompt's row stays: the next line starts on it.
  consume_output(p, p.output.size() - last_row(p.output).size());
}

}  // namespace

std::vector<CaptureEvent> track_input_line(PaneParser& p, std::string_view input, Typing typing) {
  std::vector<CaptureEvent> events;
  if (!p.alt_screen && typing == Typing::kShown) {
    for (const char ch : input) {
      if (ch == '\r' || ch == '\n') {
        ++p.lines_ahead;
        p.typed = false;
      } else {
        p.typed = ch != '\x03';  // Ctrl+C abandons the line
      }
    }
  }
  if (p.alt_screen || typing == Typing::kHidden || p.mode == CaptureMode::kMarks) {
    // Nothing typed now is a command line; what was typed before is dropped
    // with it so a hidden answer never completes a visible line. A marked
    // shell's commands come from its echo, which shows the edits keys only
    // imply.
    reset_typed_line(p);
    p.in_escape = false;
    p.escape_len = 0;
    return events;
  }
  for (const char ch : input) {
    const auto b = static_cast<unsigned char>(ch);
    if (p.in_escape) {
      ++p.escape_len;
      const bool csi_open = p.escape_len == 1 && b == '[';
      if (!csi_open && b >= 0x40 && b <= 0x7E) {
        p.in_escape = false;
        p.escape_len = 0;
      }
      continue;
    }
    if (!p.line_begun && b != 0x0D && b != 0x0A && b != 0x03) begin_typed_line(p);
    switch (b) {
      case 0x1B:  // arrows, history, Alt+key: only the echo shows their effect
        p.in_escape = true;
        p.escape_len = 0;
        lose_replay(p);
        break;
      case 0x08:
      case 0x7F:
        pop_character(p.line);
        pop_character(p.line_suffix);
        break;
      case 0x15:  // Ctrl+U kills back to the cursor, which only a replayed line places
        if (p.line_replayable)
          p.line.clear();
        else
          lose_replay(p);
        break;
      case 0x17:  // Ctrl+W
        if (p.line_replayable)
          erase_word(p.line);
        else
          lose_replay(p);
        break;
      case 0x03:  // Ctrl+C abandons the line, not one already entered
        reset_typed_line(p);
        break;
      case 0x0D:
      case 0x0A:
        end_line(p, events);
        break;
      default:
        if (b >= 0x20) {  // UTF-8 kept whole; decoded when the line ends
          p.line.push_back(ch);
          if (!p.line_replayable) p.line_suffix.push_back(ch);
        } else {
          lose_replay(p);  // Tab, Ctrl+R and the other editing keys
        }
        break;
    }
  }
  return events;
}

std::vector<CaptureEvent> parse_shell_marks(PaneParser& p, std::string_view chunk) {
  std::vector<CaptureEvent> events;
  p.output.append(chunk);
  if (p.typed_echo) {
    p.typed_echo->append(chunk);
    if (p.typed_echo->size() > kMaxOutputBytes) {
      p.typed_echo.reset();
      p.screen_read_pending = false;
    }
  }
  scan_screen_modes(p, chunk);
  scan_marks(p, events);
  settle_output_before_typing(p);
  if (p.output.size() > kMaxOutputBytes) consume_output(p, p.output.size() - kOutputKeepBytes);
  if (p.mode == CaptureMode::kUndecided && p.clock.monotonic() - p.registered_at > kMarksWait)
    p.mode = CaptureMode::kTyped;
  if (p.mode == CaptureMode::kMarks) {
    p.typed_echo.reset();
    p.screen_read_pending = false;
  }
  read_typed_line_from_screen(p, events);
  check_typed_command_end(p, events);
  return events;
}

bool is_sensitive_command(std::string_view raw) {
  if (!raw.empty() && raw.front() == ' ') return true;
  const std::string_view text = trim(raw);
  if (text.empty()) return false;
  static constexpr std::array<std::string_view, 5> kPrefixes{"gh auth token", "npm token ", "op ",
                                                             "pass ", "gpg "};
  for (auto prefix : kPrefixes)
    if (text.starts_with(prefix)) return true;
  static constexpr std::array<std::string_view, 5> kVariables{
      "OPENAI_API_KEY=", "ANTHROPIC_API_KEY=", "GH_TOKEN=", "GITHUB_TOKEN=",
      "AWS_SECRET_ACCESS_KEY="};
  for (auto v : kVariables)
    if (text.find(v) != std::string_view::npos) return true;
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  static constexpr std::array<std::string_view, 9> kWords{
      "password=", "passwd=", "secret=",        "token=", "api_key=",
      "apikey=",   "bearer ", "authorization:", "sshpass"};
  for (auto w : kWords)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace quorvane::command_history
