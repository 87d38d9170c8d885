// A server's standard output through the line reader and the reply reading:
// never crashes, never hands over a line beyond the limit, every reply it
// delivers can be written back as JSON, and an answer to a server's request
// fits in one pipe write.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/mcp_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane::commands::mcp;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small limit, so that cut lines are reached too.
  LineSplitter splitter(64);
  const auto on_line = [](std::string_view line, bool cut) {
    if (line.size() > 64) std::abort();
    if (cut) return;
    const ReplyLine reply = read_reply_line(line);
    if (reply.kind == ReplyLine::Kind::kReply) (void)compact(reply.value);
    if (reply.kind == ReplyLine::Kind::kMalformed && reply.text.empty()) std::abort();
    if (reply.kind == ReplyLine::Kind::kServerRequest && reply.text.size() > kMaxAnswerBytes)
      std::abort();
    (void)log_preview(line);
  };
  // Fed in two pieces, as reads of a pipe split lines anywhere.
  splitter.feed(bytes.substr(0, size / 2), on_line);
  splitter.feed(bytes.substr(size / 2), on_line);
  splitter.finish(on_line);
  // And whole, without the framing.
  const ReplyLine whole = read_reply_line(bytes);
  if (whole.kind == ReplyLine::Kind::kReply) (void)compact(whole.value);
  (void)tool_arguments(bytes);
  return 0;
}
