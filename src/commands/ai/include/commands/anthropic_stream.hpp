#pragma once
// Reading the event stream of the Anthropic Messages API: text as it
// arrives, a tool call once its block closes, the stop reason, and a
// provider error as the end of the stream.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/stream_records.hpp"
#include "commands/sse.hpp"

namespace quorvane::commands {

// The tool call being assembled; one slot per stream.
struct PendingToolUse {
  std::string tool_use_id;
  std::string name;
  std::string input;  // the fragments as received, read as JSON once the block ends
  bool fragment_seen = false;  // without one the input is empty and not an error
};

using ChatEmit = std::function<void(app::ChatStreamEvent)>;

// Sends Text unless `text` is empty.
void send_text_delta(const ChatEmit& emit, std::string text);

// Handles one event; at most one record is emitted. Returns the error text
// when the provider reported an error: the stream must end with it (the
// Error record has already been emitted and the pending call dropped).
std::optional<std::string> handle_anthropic_sse_event(std::string_view stream_id, const ChatEmit& emit,
                                                      SseEvent event, std::optional<PendingToolUse>& pending);

}  // namespace quorvane::commands
