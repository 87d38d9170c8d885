/*
 * Turns the data of one Codex stream event into one of three results: text to append, an empty
 * optional when the event carries none, or a failure that ends in the error's JSON.
 */
#include "commands/codex_stream.hpp"

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

struct CodexResponseStreamEvent {
  std::string type;
  std::optional<std::string> delta;
  std::optional<json::Value> error;
};

}  // namespace
}  // namespace quorvane::commands

template <>
struct quorvane::json::Record<quorvane::commands::CodexResponseStreamEvent> {
  using T = quorvane::commands::CodexResponseStreamEvent;
  static constexpr std::string_view name = "CodexResponseStreamEvent";
  static constexpr std::size_t sequence_min = 3;
  static constexpr auto fields =
      std::tuple{Field{"type", &T::type}, Field{"delta", &T::delta}, Field{"error", &T::error}};
};

namespace quorvane::commands {

Result<std::optional<std::string>> handle_codex_stream_event(std::string_view data) {
  // Checked before parsing, because the bare end marker is not JSON and would be reported as a
  // parse failure.
  if (runtime::trim_white_space(data) == "[DONE]") return std::optional<std::string>();
  auto event = json::read<CodexResponseStreamEvent>(data);
  if (!event) return fail("Failed to parse Codex stream event: " + event.error().text);
  // A delta event without a delta yields the same empty optional as an event type not handled
  // here.
  if (event->type == "response.output_text.delta" || event->type == "response.refusal.delta")
    return std::move(event->delta);
  // An absent error and a null one both give the quoted fallback, so the detail is JSON text
  // either way.
  if (event->type == "error" || event->type == "response.failed") {
    // Written with its object members sorted by key.
    const std::string detail =
        event->error && !event->error->is_null()
            ? nlohmann::json(*event->error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            : std::string("\"unknown error\"");
    return fail("Codex stream failed: " + detail);
  }
  return std::optional<std::string>();
}

}  // namespace quorvane::commands
