/*
 * Turns one named stream event at a time into a chat record for the caller's emit function. The
 * event's name picks a branch, which reads the JSON data into a small payload struct through the
 * Record tables; text goes out as it comes. A tool call spans several events: its block start
 * fills the caller's pending slot, deltas append to it, and the block stop empties it into one
 * ToolCall record. The events of a stream must therefore come in order and with the same slot. An
 * unreadable payload is logged and the stream goes on, while an error event returns its message to
 * end it.
 */
#include "commands/anthropic_stream.hpp"

#include <cstdint>

#include "json/json.hpp"
#include "log/log.hpp"

namespace quorvane::commands {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::commands::ai"); }

// Serves both text and tool_use blocks, so the fields that only one kind carries are optional.
struct ContentBlock {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> id;
  std::optional<std::string> name;
};
struct ContentBlockStartPayload {
  std::optional<std::uint64_t> index;
  std::optional<ContentBlock> content_block;
};
// A text_delta brings text and an input_json_delta brings partial_json; the branch checks type
// first and then that its own field is present.
struct ContentDelta {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> partial_json;
};
struct ContentBlockDeltaPayload {
  std::optional<std::uint64_t> index;
  std::optional<ContentDelta> delta;
};
struct MessageDelta {
  std::optional<std::string> stop_reason;
};
struct MessageDeltaPayload {
  std::optional<MessageDelta> delta;
};
struct MessageStopPayload {
  std::optional<std::string> stop_reason;
};

// Only logs, so the caller chooses how to go on: a broken block start or delta is dropped, while a
// broken message_stop still emits its Stop record.
void malformed(std::string_view stream_id, std::string_view event, const Error& error) {
  // The reader's text may quote the answer; the log keeps only its shape.
  logger().error("[chat] stream={} malformed event={} error={}", stream_id, event, json::redacted(error.text));
}

// The provider's own message, else the compact JSON of its error object,
// else the data as it came.
std::string provider_error_message(const std::string& data) {
  // Data that is not a JSON object is passed on whole, so a plain-text failure still reaches the
  // user.
  auto value = json::parse(data);
  if (!value || !value->is_object()) return data;
  const auto it = value->find("error");
  if (it == value->end()) return data;
  if (it->is_object()) {
    // A message that is missing or not a string falls through to the dump:
    // {"error":{"message":"Busy"}} gives Busy, but {"error":{"code":5}} gives {"code":5}.
    const auto msg = it->find("message");
    if (msg != it->end() && msg->is_string()) return msg->get<std::string>();
  }
  return json::dump(*it);
}

}  // namespace
}  // namespace quorvane::commands

namespace quorvane::json {
namespace c = quorvane::commands;
// These specialisations must stand before the handler below, whose json::read calls use them. When
// a payload struct gains a field, add it to the table too; sequence_min equals the number of
// fields in each table here.
template <>
struct Record<c::ContentBlock> {
  using T = c::ContentBlock;
  static constexpr std::string_view name = "ContentBlock";
  static constexpr std::size_t sequence_min = 4;
  static constexpr auto fields = std::tuple{Field{"type", &T::type}, Field{"text", &T::text},
                                            Field{"id", &T::id}, Field{"name", &T::name}};
};
template <>
struct Record<c::ContentBlockStartPayload> {
  using T = c::ContentBlockStartPayload;
  static constexpr std::string_view name = "ContentBlockStartPayload";
  static constexpr std::size_t sequence_min = 2;
  static constexpr auto fields =
      std::tuple{Field{"index", &T::index}, Field{"content_block", &T::content_block}};
};
template <>
struct Record<c::ContentDelta> {
  using T = c::ContentDelta;
  static constexpr std::string_view name = "ContentDelta";
  static constexpr std::size_t sequence_min = 3;
  static constexpr auto fields = std::tuple{Field{"type", &T::type}, Field{"text", &T::text},
                                            Field{"partial_json", &T::partial_json}};
};
template <>
struct Record<c::ContentBlockDeltaPayload> {
  using T = c::ContentBlockDeltaPayload;
  static constexpr std::string_view name = "ContentBlockDeltaPayload";
  static constexpr std::size_t sequence_min = 2;
  static constexpr auto fields = std::tuple{Field{"index", &T::index}, Field{"delta", &T::delta}};
};
template <>
struct Record<c::MessageDelta> {
  using T = c::MessageDelta;
  static constexpr std::string_view name = "MessageDelta";
  static constexpr std::size_t sequence_min = 1;
  static constexpr auto fields = std::tuple{Field{"stop_reason", &T::stop_reason}};
};
template <>
struct Record<c::MessageDeltaPayload> {
  using T = c::MessageDeltaPayload;
  static constexpr std::string_view name = "MessageDeltaPayload";
  static constexpr std::size_t sequence_min = 1;
  static constexpr auto fields = std::tuple{Field{"delta", &T::delta}};
};
template <>
struct Record<c::MessageStopPayload> {
  using T = c::MessageStopPayload;
  static constexpr std::string_view name = "MessageStopPayload";
  static constexpr std::size_t sequence_min = 1;
  static constexpr auto fields = std::tuple{Field{"stop_reason", &T::stop_reason}};
};
}  // namespace quorvane::json

namespace quorvane::commands {

// The guard matters for a text block that opens with empty text, which would otherwise send a
// record with nothing in it.
void send_text_delta(const ChatEmit& emit, std::string text) {
  if (text.empty()) return;
  emit(app::ChatStreamEvent{app::ChatStreamEvent::Text{std::move(text)}});
}

// An empty return means keep reading, also after a malformed or unknown event. Each branch returns
// on its own, which keeps an event from reaching a second emit.
std::optional<std::string> handle_anthropic_sse_event(std::string_view stream_id, const ChatEmit& emit,
                                                      SseEvent event, std::optional<PendingToolUse>& pending) {
  using Event = app::ChatStreamEvent;
  const std::string& name = event.event;
  logger().debug("[chat] sse event={} stream={}", name, stream_id);

  if (name == "ping" || name == "message_start") return std::nullopt;

  if (name == "message_delta") {
    auto p = json::read<MessageDeltaPayload>(event.data);
    if (!p) {
      malformed(stream_id, name, p.error());
    } else if (p->delta) {
      logger().debug("[chat] stream={} message_delta stop_reason={}", stream_id,
                     p->delta->stop_reason.value_or("none"));
    }
    return std::nullopt;
  }

  if (name == "message_stop") {
    // This default stands when the payload is readable but names no reason. An unreadable payload
    // gives "message_stop" instead, so the answer is still closed by a Stop record.
    std::string reason = "end_turn";
    auto p = json::read<MessageStopPayload>(event.data);
    if (!p) {
      malformed(stream_id, name, p.error());
      reason = "message_stop";
    } else if (p->stop_reason) {
      reason = *p->stop_reason;
    }
    logger().info("[chat] stream={} stop reason={}", stream_id, reason);
    emit(Event{Event::Stop{std::move(reason)}});
    return std::nullopt;
  }

  if (name == "content_block_start") {
    auto p = json::read<ContentBlockStartPayload>(event.data);
    if (!p) {
      malformed(stream_id, name, p.error());
      return std::nullopt;
    }
    if (!p->content_block) return std::nullopt;
    auto& block = *p->content_block;
    if (block.type == "tool_use") {
      PendingToolUse tool;
      // A block without an id still needs one for its record: stream "s1" gives "tool_use_s1".
      tool.tool_use_id = block.id ? *block.id : "tool_use_" + std::string(stream_id);
      tool.name = block.name.value_or("unknown_tool");
      logger().info("[chat] stream={} tool_use_detected name={}", stream_id, tool.name);
      // The fresh value replaces whatever the slot held, so input starts empty and fragment_seen
      // false for the new call.
      pending = std::move(tool);
    } else if (block.type == "text" && block.text) {
      send_text_delta(emit, std::move(*block.text));
    }
    return std::nullopt;
  }

  if (name == "content_block_delta") {
    auto p = json::read<ContentBlockDeltaPayload>(event.data);
    if (!p) {
      malformed(stream_id, name, p.error());
      return std::nullopt;
    }
    if (!p->delta) return std::nullopt;
    auto& delta = *p->delta;
    if (delta.type == "input_json_delta") {
      // Read once when the block ends: reading the growing text after
      // every fragment costs the square of its length.
      if (delta.partial_json && pending) {
        pending->input += *delta.partial_json;
        pending->fragment_seen = true;
      }
    } else if (delta.type == "text_delta" && delta.text) {
      send_text_delta(emit, std::move(*delta.text));
    }
    return std::nullopt;
  }

  if (name == "content_block_stop") {
    // Text blocks end with this event too; the empty slot tells them apart from a tool call.
    if (!pending) return std::nullopt;
    PendingToolUse tool = std::move(*pending);
    // Moving from the optional's content leaves it engaged. Without the reset, the stop of a later
    // text block would emit a second, hollow call.
    pending.reset();
    std::optional<std::string> parse_error;
    // The bounded reader: the text is the model's and may nest without end.
    if (tool.fragment_seen) {
      // The parsed value is thrown away, as only success or the error text counts. Fragments
      // {"path": and "a"} join to {"path":"a"}, which reads without error.
      if (auto parsed = json::parse(tool.input); !parsed) parse_error = std::move(parsed.error().text);
    }
    // The input goes out as received even when it failed to parse, with the error beside it.
    emit(Event{Event::ToolCall{std::move(tool.tool_use_id), std::move(tool.name), std::move(tool.input),
                               std::move(parse_error)}});
    return std::nullopt;
  }

  if (name == "error") {
    // A provider failure mid-answer must not look like a finished answer.
    std::string message = "Anthropic stream error: " + provider_error_message(event.data);
    logger().error("[chat] stream={} provider error: {}", stream_id, message);
    // Drops a half-built call so that it can never go out as a ToolCall after the failure.
    pending.reset();
    // The message is copied here, not moved, because it is also the return value.
    emit(Event{Event::Error{message}});
    return message;
  }

  // An unknown event name is no failure, so a kind of event added by the provider does not break
  // the stream.
  logger().debug("[chat] stream={} ignored event={}", stream_id, name);
  return std::nullopt;
}

}  // namespace quorvane::commands
