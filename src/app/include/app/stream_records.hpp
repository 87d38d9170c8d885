/*
 * Plain data for what the backend tells the interface. Each event type wraps a std::variant, so an
 * event is exactly one of its alternatives, and an overload of to_json_text turns the whole event
 * into text. SessionListItem takes another route: the Record specialization at the end lists its
 * members for the JSON layer.
 */
#pragma once
// Records streamed to the interface: TerminalEvent on a session's channel,
// ChatStreamEvent on a chat stream's channel, and SessionListItem, the
// element of list_sessions. Written as compact JSON with "type" first and
// the payload under "data".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/output_record.hpp"
#include "json/json.hpp"

namespace quorvane::app {

struct TerminalEvent {
  static constexpr std::string_view kDoc = "Events streamed from the terminal backend to the frontend via Channel.";

  struct Output {
    static constexpr std::string_view kDoc = "Raw output bytes from the PTY.";
    // Bytes and not a string, because a chunk of PTY output may end in the middle of a UTF-8
    // sequence.
    std::vector<std::uint8_t> data;
  };
  struct Exit {
    static constexpr std::string_view kDoc = "Terminal process exited.";
    std::int32_t code = 0;
  };
  struct ShellReady {
    static constexpr std::string_view kDoc = "Shell is ready for input (title change detected).";
  };
  struct CwdChanged {
    static constexpr std::string_view kDoc = "CWD changed (detected via OSC 7 or OSC 9;9 shell integration).";
    std::string cwd;
  };
  struct CatchUp {
    static constexpr std::string_view kDoc =
        "The frontend fell behind: raw output stops, and the next Output, sent once the frontend has reported "
        "parsing all it got, brings the terminal to the shell's current screen.";
  };

  // A default-made event holds the first alternative, an Output with no bytes, so the order of the
  // alternatives matters.
  std::variant<Output, Exit, ShellReady, CwdChanged, CatchUp> value;
};

struct ChatStreamEvent {
  static constexpr std::string_view kDoc = "Events streamed from the chat backend to the frontend via Channel.";

  struct Text {
    std::string delta;
  };
  struct ToolCall {
    std::string tool_use_id;
    std::string name;
    std::string input;  // the tool's input as JSON text
    std::optional<std::string> parse_error;
  };
  struct Stop {
    std::string reason;
  };
  struct Error {
    std::string message;
  };

  std::variant<Text, ToolCall, Stop, Error> value;
};

struct SessionListItem {
  static constexpr std::string_view kDoc = "Item returned by list_sessions command.";
  std::string pane_id;
  std::string workspace_id;
  bool is_alive = false;
  std::string cwd;
};

using bridge::append_output_record;

std::string to_json_text(const TerminalEvent& event);
std::string to_json_text(const ChatStreamEvent& event);

}  // namespace quorvane::app

// It has to be declared before anything instantiates Record for this type, which is why it stands
// beside the struct.
template <>
struct quorvane::json::Record<quorvane::app::SessionListItem> {
  using T = quorvane::app::SessionListItem;
  static constexpr std::string_view name = "SessionListItem";
  // Each entry ties a JSON key to a member pointer. The keys are separate literals: renaming a
  // member leaves its key alone, and a new member is not listed until it gets an entry here.
  static constexpr auto fields = std::tuple{Field{"pane_id", &T::pane_id}, Field{"workspace_id", &T::workspace_id},
                                            Field{"is_alive", &T::is_alive}, Field{"cwd", &T::cwd}};
};
