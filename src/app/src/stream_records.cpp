/*
 * Writes terminal and chat stream events as JSON text, one object for each event, with the kind
 * under "type" and its fields, if it has some, under "data". Each to_json_text picks the branch by
 * the type held in the event's variant.
 */
#include "app/stream_records.hpp"

namespace quorvane::app {
namespace {

void append_int(std::string& out, std::int64_t v) { out += std::to_string(v); }

}  // namespace

std::string to_json_text(const TerminalEvent& event) {
  std::string out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, TerminalEvent::Output>) {
          append_output_record(out, v.data);
        } else if constexpr (std::is_same_v<V, TerminalEvent::Exit>) {
          // Exit code 1 gives {"type":"Exit","data":{"code":1}}.
          out += R"({"type":"Exit","data":{"code":)";
          append_int(out, v.code);
          out += "}}";
        } else if constexpr (std::is_same_v<V, TerminalEvent::ShellReady>) {
          out += R"({"type":"ShellReady"})";
        } else if constexpr (std::is_same_v<V, TerminalEvent::CatchUp>) {
          out += R"({"type":"CatchUp"})";
        } else {
          // The last branch takes whatever type is left, so a new kind of event needs a branch of
          // its own above it, or it is handled as a CwdChanged.
          out += R"({"type":"CwdChanged","data":{"cwd":)";
          json::append_string(out, v.cwd);
          out += "}}";
        }
      },
      event.value);
  return out;
}

std::string to_json_text(const ChatStreamEvent& event) {
  std::string out;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ChatStreamEvent::Text>) {
          out += R"({"type":"Text","data":{"delta":)";
          json::append_string(out, v.delta);
        } else if constexpr (std::is_same_v<V, ChatStreamEvent::ToolCall>) {
          out += R"({"type":"ToolCall","data":{"tool_use_id":)";
          json::append_string(out, v.tool_use_id);
          out += R"(,"name":)";
          json::append_string(out, v.name);
          out += R"(,"input":)";
          // The input goes out as a JSON string, so a reader that expects JSON inside must parse
          // it a second time.
          json::append_string(out, v.input);
          out += R"(,"parse_error":)";
          // The key is written even without an error, with null as its value.
          if (v.parse_error)
            json::append_string(out, *v.parse_error);
          else
            out += "null";
        } else if constexpr (std::is_same_v<V, ChatStreamEvent::Stop>) {
          out += R"({"type":"Stop","data":{"reason":)";
          json::append_string(out, v.reason);
        } else {
          out += R"({"type":"Error","data":{"message":)";
          json::append_string(out, v.message);
        }
        // Each branch above leaves both the data object and the outer one open; these braces close
        // them.
        out += "}}";
      },
      event.value);
  return out;
}

}  // namespace quorvane::app
