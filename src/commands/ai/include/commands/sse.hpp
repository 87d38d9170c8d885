#pragma once
// Framing of a server-sent event stream, fed chunk by chunk: bytes become
// text (a character split between chunks is carried over, not replaced) and
// text becomes complete events. Shared by both chat providers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::commands {

struct SseEvent {
  std::string event;  // never absent; empty for a bare "event:" line
  std::string data;   // the data lines joined by LF
  friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

// Bytes to UTF-8 text across chunk boundaries: broken sequences become
// U+FFFD, an incomplete one at the end of a chunk waits for the next.
class Utf8Carry {
 public:
  // Appends the decodable text of `pending + bytes` to `out`.
  void feed(std::string_view bytes, std::string& out);
  // The body ended: what still waits is broken.
  void finish(std::string& out);

 private:
  std::string pending_;
};

// The carry-over buffer of one stream: CR LF pairs are already LF, except a
// CR at the very end that may still meet its LF.
class SseBuffer {
 public:
  // Appends text and returns the events it completed, in stream order.
  std::vector<SseEvent> push(std::string_view text);
  // The text of the unfinished event.
  [[nodiscard]] const std::string& rest() const { return buf_; }

 private:
  std::string buf_;
  std::size_t scanned_ = 0;  // no blank line ends before this offset
};

// One complete block (up to and including its blank line) to its event, or
// nothing when it has no "event:" line.
bool parse_sse_block(std::string_view block, SseEvent& out);

}  // namespace quorvane::commands
