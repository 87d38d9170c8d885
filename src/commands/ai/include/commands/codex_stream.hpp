#pragma once
// Reading one event of the Codex Responses stream: a text delta, nothing, or
// a failure that ends the stream.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::commands {

// The delta to forward (none for events that carry no text), or the
// failure's message: "Failed to parse Codex stream event: " + the reader's
// error, or "Codex stream failed: " + the event's error as compact JSON.
Result<std::optional<std::string>> handle_codex_stream_event(std::string_view data);

}  // namespace quorvane::commands
