// The stream-event readers of both providers on arbitrary events: never
// crash, at most one record per event, and every text handed on is UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "commands/anthropic_stream.hpp"
#include "commands/codex_stream.hpp"
#include "runtime/utf8.hpp"

namespace {

constexpr std::string_view kEventNames[] = {"message_start",       "content_block_start", "content_block_delta",
                                            "content_block_stop",  "message_delta",       "message_stop",
                                            "error",               "ping"};

bool is_utf8(std::string_view s) { return quorvane::runtime::lossy_utf8(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::optional<commands::PendingToolUse> pending;
  // Events are separated by NUL bytes; the first byte of each picks its name.
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (piece.empty()) continue;
    const auto name = kEventNames[static_cast<unsigned char>(piece[0]) % std::size(kEventNames)];
    const std::string payload = runtime::lossy_utf8(piece.substr(1));
    int records = 0;
    const commands::ChatEmit emit = [&](app::ChatStreamEvent) { ++records; };
    commands::SseEvent event;
    event.event = std::string(name);
    event.data = payload;
    (void)commands::handle_anthropic_sse_event("fuzz", emit, std::move(event), pending);
    if (records > 1) std::abort();
    if (auto codex = commands::handle_codex_stream_event(payload); codex && *codex && !is_utf8(**codex))
      std::abort();
  }
  return 0;
}
