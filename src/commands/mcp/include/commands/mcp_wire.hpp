#pragma once
// What travels between us and an MCP server, without the processes: line
// framing, the reading of a server's reply lines, the request line, tool
// listings and the texts built from them. Pure functions, so that the
// fuzzer and the unit tests reach them directly.
//
// Free-form JSON (params, results, tool arguments and schemas) is
// nlohmann::json, whose objects keep their members in ascending byte order
// of their keys; that is the order every such value is written in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/mcp_types.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands::mcp {

using Json = nlohmann::json;

inline constexpr std::string_view kLogTarget = "quorvane_lib::commands::mcp";

// Reads of a server's streams go through buffers of this size.
inline constexpr std::size_t kReadBufferBytes = 8192;
// A reply line longer than this is dropped whole and reading goes on, so a
// server that never writes a line feed cannot grow our memory without bound.
// Generous: tool results may carry whole files or images.
inline constexpr std::size_t kMaxReplyLineBytes = 64u << 20;
// An error-output line is kept up to this many bytes; the rest of it is
// dropped. With the 1000-line ring this bounds a server's error output.
inline constexpr std::size_t kMaxStderrLineBytes = 16u << 10;
// Nesting deeper than this fails a reply line or a tool-arguments text.
inline constexpr int kMaxJsonDepth = 128;
// An answer to a server's request is written only when it fits in one pipe
// write that can neither block nor be split (PIPE_BUF on Linux).
inline constexpr std::size_t kMaxAnswerBytes = 4096;

// The first 512 characters of `text`, with "…" appended when it has more.
[[nodiscard]] std::string log_preview(std::string_view text);

// Splits a byte stream into lines at line feeds, removing the line feed and
// a carriage return right before it. A line longer than `max_line` bytes is
// handed over cut to its first `max_line` bytes, flagged as cut.
class LineSplitter {
 public:
  // The most buffer kept between lines; a longer line's is given back.
  static constexpr std::size_t kKeptCapacity = 64u << 10;

  explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}
  [[nodiscard]] std::size_t capacity() const { return line_.capacity(); }

  template <class F>  // f(std::string_view line, bool cut)
  void feed(std::string_view bytes, F&& f) {
    while (!bytes.empty()) {
      const std::size_t nl = bytes.find('\n');
      const std::string_view part = bytes.substr(0, nl);
      append(part);
      if (nl == std::string_view::npos) return;
      emit(f);
      bytes.remove_prefix(nl + 1);
    }
  }
  // The end of the stream: bytes after the last line feed form a last line.
  template <class F>
  void finish(F&& f) {
    if (!line_.empty()) emit(f);
  }

 private:
  void append(std::string_view part) {
    // One byte beyond the limit is kept, so that a line of exactly
    // `max_line` bytes ended by CR LF is not taken for a cut one.
    const std::size_t room = max_line_ + 1 - line_.size();
    if (part.size() > room) {
      line_.append(part.substr(0, room));
      overflow_ = true;
    } else {
      line_.append(part);
    }
  }
  template <class F>
  void emit(F& f) {
    std::string_view line(line_);
    if (!overflow_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool cut = line.size() > max_line_;
    if (cut) line = line.substr(0, max_line_);
    f(line, cut);
    line_.clear();
    // One huge line must not keep its memory for the life of the server.
    if (line_.capacity() > kKeptCapacity) std::string().swap(line_);
    overflow_ = false;
  }

  std::size_t max_line_;
  std::string line_;
  bool overflow_ = false;
};

// Parses one JSON text with a depth limit of kMaxJsonDepth; surrounding
// blanks are allowed. The error is the reader's message.
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// One line of a server's standard output, read as a JSON-RPC envelope. A
// message that carries "method" comes from the server (a request, or a
// notification without "id") and is never a reply, whatever its id.
struct ReplyLine {
  enum class Kind {
    kMalformed,      // not an envelope; `text` holds the reader's error
    kNoId,           // a notification, or "id" null: skipped quietly
    kBadId,          // "id" is no unsigned 64-bit integer
    kReply,          // `id` and `value` are set
    kServerRequest,  // `text` holds the answer line, empty when none is due
  };
  Kind kind = Kind::kMalformed;
  std::uint64_t id = 0;
  // The result (null when none), or {"error":{"code":C,"message":M}}.
  Json value;
  std::string text;
};
[[nodiscard]] ReplyLine read_reply_line(std::string_view line);

// The answer to a server's request with `id` and `method`, with its line
// feed: an empty result for "ping", else the JSON-RPC error "Method not
// found" (-32601), or "Invalid Request" (-32600) for a method that is no
// text. Empty when `id` is neither text nor number (no valid request has
// it) or the line would be longer than kMaxAnswerBytes.
[[nodiscard]] std::string server_request_answer(const Json& id, const Json& method);

// The request as written: {"id":N,"jsonrpc":"2.0","method":M,"params":P}
// and a line feed. Fails with the writer's error (text that is not UTF-8).
[[nodiscard]] Result<std::string> request_line(std::uint64_t id, std::string_view method,
                                               const Json& params);
// A notification line: {"jsonrpc":"2.0","method":M} and a line feed.
[[nodiscard]] std::string notification_line(std::string_view method);

// Compact JSON text; sorted members; invalid UTF-8 replaced.
[[nodiscard]] std::string compact(const Json& value);

// The schema a tool without one is given.
[[nodiscard]] const std::string& default_input_schema();

// One page of a "tools/list" result: the tools mapped to definitions of
// `server_id`, and the cursor of the next page when the server gives one.
struct ToolPage {
  std::vector<McpToolDefinition> tools;
  std::optional<std::string> next_cursor;
};
// Fails with the reader's error when the result is no object, "tools" is
// present but no array, or a tool has no text "name" or a "description"
// that is neither text nor null. Schemas are kept whole.
[[nodiscard]] Result<ToolPage> decode_tool_page(const Json& result, std::string_view server_id);

// "tools/call": the arguments text read leniently (not exactly one JSON
// value gives {}), and the call's result from the delivered value.
[[nodiscard]] Json tool_arguments(std::string_view text);
[[nodiscard]] McpToolCallResult tool_call_result(const Json& value, std::string_view server_id);

}  // namespace quorvane::commands::mcp
