#pragma once
// The chat stream commands: one streaming request to the provider, its
// events forwarded as ChatStreamEvent records as they arrive, the command's
// answer only once the stream has ended. Streams run on the shared stream
// loop; the command's task waits for its end. A cancel ends the transfer at
// once, on both roads.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/stream_records.hpp"
#include "bridge/channel.hpp"
#include "bridge/managed_state.hpp"
#include "commands/ai_types.hpp"
#include "commands/anthropic_stream.hpp"
#include "commands/codex.hpp"
#include "commands/stream_loop.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// An unfinished event larger than this fails the stream instead of growing
// without end.
inline constexpr std::size_t kMaxPendingEventBytes = std::size_t{16} << 20;

// What the chat road takes from outside, replaceable in tests.
struct ChatSeams {
  // Taken from QUORVANE_ANTHROPIC_API_URL by default_chat_seams when set.
  std::string anthropic_url = std::string(kAnthropicMessagesUrl);
  // The environment: the variable's value when set and valid UTF-8.
  std::function<std::optional<std::string>(std::string_view)> env;
  UnixClock now = system_unix_seconds;
  std::chrono::milliseconds idle_limit = kStreamIdleLimit;
  // The trusted certificates; empty for the system's.
  std::string ca_file;
};
ChatSeams default_chat_seams();
// Not synchronised: set before streams run.
void set_chat_seams(ChatSeams seams);
const ChatSeams& chat_seams();

// The responses URL from CODEX_INFERENCE_BASE_URL_OVERRIDE (nothing built in).
std::string codex_responses_url();

// The body of chat_stream with the channel as a function.
Result<void> stream_chat_completion(app::AppState& state, const std::string& stream_id,
                                    const std::string& provider, const std::string& model,
                                    const std::string& system,
                                    const std::vector<ChatRequestMessage>& messages,
                                    const std::vector<ChatToolDefinition>& tools,
                                    const ChatEmit& emit);

// Commands.
Result<void> chat_stream(std::string stream_id, std::string provider, std::string model,
                         std::string system, std::vector<ChatRequestMessage> messages,
                         std::vector<ChatToolDefinition> tools,
                         bridge::TypedChannel<app::ChatStreamEvent> on_event,
                         bridge::Managed<app::AppState> state);
Result<void> cancel_chat_stream(std::string stream_id, bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
