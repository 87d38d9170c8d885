/*
 * Describes MCP servers, the tools they offer and the results of calling them, each as a plain
 * struct with a Record that fixes its JSON keys. McpServerStatus repeats the six configuration
 * fields and adds the run state, so a new configuration field has to be added to both structs and
 * both field lists. A tool definition names its server through the nested McpToolSource.
 */
#pragma once
// Records of the MCP client: server configuration and status, tools and
// tool-call results.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/wire_types.hpp"
#include "json/json.hpp"

namespace quorvane::commands {

struct McpServerConfigInput {
  std::string id;
  std::string name;
  std::string command;
  std::vector<std::string> args;
  // A map holds one value per variable name and iterates in key order, so the order in which
  // variables were entered is not kept. The order of `args` is.
  std::map<std::string, std::string> env;
  bool enabled = false;
};

struct McpServerStatus {
  std::string id;
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // The configured choice, separate from the run state in `status`; neither can be derived from
  // the other.
  bool enabled = false;
  std::string status;  // "stopped", "starting", "running" or "error"
  std::optional<std::uint32_t> pid;
  std::optional<std::string> last_error;
  // Travels apart from the preview, so do not take the size of `stderr_preview` for the total.
  Usize stderr_line_count;
  std::vector<std::string> stderr_preview;
  std::string updated_at;
};

struct McpToolSource {
  std::string mcp_server_id;
};

struct McpToolDefinition {
  std::string name;
  std::string description;
  // Kept as a string, so it is JSON inside JSON: a receiver parses it a second time after reading
  // the record.
  std::string input_schema;  // JSON text
  McpToolSource source;
};

// MCP lets a tool report its own failure inside an ordinary result, so a caller has to test
// is_error even when the call itself came back.
struct McpToolCallResult {
  std::string content;
  bool is_error = false;
  std::optional<std::string> meta;  // JSON text
};

}  // namespace quorvane::commands

namespace quorvane::json {

template <>
struct Record<commands::McpServerConfigInput> {
  using T = commands::McpServerConfigInput;
  static constexpr std::string_view name = "McpServerConfigInput";
  static constexpr auto fields =
      std::tuple{Field{"id", &T::id},     Field{"name", &T::name}, Field{"command", &T::command},
                 Field{"args", &T::args}, Field{"env", &T::env},   Field{"enabled", &T::enabled}};
};

template <>
struct Record<commands::McpServerStatus> {
  using T = commands::McpServerStatus;
  static constexpr std::string_view name = "McpServerStatus";
  static constexpr auto fields = std::tuple{Field{"id", &T::id},
                                            Field{"name", &T::name},
                                            Field{"command", &T::command},
                                            Field{"args", &T::args},
                                            Field{"env", &T::env},
                                            Field{"enabled", &T::enabled},
                                            Field{"status", &T::status},
                                            Field{"pid", &T::pid},
                                            Field{"last_error", &T::last_error},
                                            Field{"stderr_line_count", &T::stderr_line_count},
                                            Field{"stderr_preview", &T::stderr_preview},
                                            Field{"updated_at", &T::updated_at}};
};

template <>
struct Record<commands::McpToolSource> {
  using T = commands::McpToolSource;
  static constexpr std::string_view name = "McpToolSource";
  // With one field this is still an object, {"mcp_server_id": "..."}, and not a bare string.
  static constexpr auto fields = std::tuple{Field{"mcp_server_id", &T::mcp_server_id}};
};

template <>
struct Record<commands::McpToolDefinition> {
  using T = commands::McpToolDefinition;
  static constexpr std::string_view name = "McpToolDefinition";
  // The keys are snake_case, where the protocol itself writes inputSchema, so a server's reply
  // does not fit this record as it stands.
  static constexpr auto fields =
      std::tuple{Field{"name", &T::name}, Field{"description", &T::description},
                 Field{"input_schema", &T::input_schema}, Field{"source", &T::source}};
};

template <>
struct Record<commands::McpToolCallResult> {
  using T = commands::McpToolCallResult;
  static constexpr std::string_view name = "McpToolCallResult";
  static constexpr auto fields = std::tuple{
      Field{"content", &T::content}, Field{"is_error", &T::is_error}, Field{"meta", &T::meta}};
};

}  // namespace quorvane::json
