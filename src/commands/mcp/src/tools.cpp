// Listing and calling a running server's tools.

#include <chrono>
#include <set>

#include "commands/mcp.hpp"

namespace quorvane::commands {
namespace {

using mcp::Json;

// Bounds the pages of one listing, against a server whose cursor never ends.
constexpr std::size_t kMaxToolPages = 100;

bool carries_error(const Json& value) { return value.is_object() && value.contains("error"); }

}  // namespace

Result<std::vector<McpToolDefinition>> list_mcp_tools(app::AppState& state,
                                                      const std::string& server_id) {
  auto table = state.mcp_runtimes.lock();
  if (!table) return tl::unexpected(table.error());
  const auto it = (*table)->find(server_id);
  if (it == (*table)->end()) return fail("Unknown MCP server '" + server_id + "'.");
  auto& entry = *it->second;

  std::vector<McpToolDefinition> tools;
  std::set<std::string> cursors;
  Json params = Json::object();
  // One time limit for the whole listing, as for a single request: the
  // table is held throughout, and a server handing out page after page
  // slowly must not hold it for minutes.
  const auto deadline = std::chrono::steady_clock::now() + kMcpRequestTimeout;
  const std::string timed_out =
      "MCP method tools/list timed out after " + std::to_string(kMcpRequestTimeout.count()) + "ms";
  for (std::size_t page = 0; page < kMaxToolPages; ++page) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(timed_out);
    auto value = mcp::send_mcp_request(entry, server_id, "tools/list", params, left);
    // The time-out of a later page is named by the listing's limit.
    if (!value && value.error().text ==
                      "MCP method tools/list timed out after " + std::to_string(left.count()) + "ms")
      return fail(timed_out);
    if (!value) return tl::unexpected(value.error());
    if (carries_error(*value)) {
      std::string message = "MCP tools/list failed: " + mcp::log_preview(mcp::compact((*value)["error"]));
      entry.status = "error";
      entry.last_error = message;
      entry.updated_at = mcp::now_text();
      return fail(std::move(message));
    }
    auto decoded = mcp::decode_tool_page(*value, server_id);
    if (!decoded) return fail("Failed to decode MCP tools/list response: " + decoded.error().text);
    for (auto& tool : decoded->tools) tools.push_back(std::move(tool));
    if (!decoded->next_cursor || !cursors.insert(*decoded->next_cursor).second) break;
    params = Json{{"cursor", *decoded->next_cursor}};
  }
  return tools;
}

Result<std::vector<McpToolDefinition>> mcp_list_tools(std::string server_id,
                                                      bridge::Managed<app::AppState> state) {
  return list_mcp_tools(*state, server_id);
}

Result<McpToolCallResult> mcp_call_tool(std::string server_id, std::string name,
                                        std::string tool_arguments,
                                        bridge::Managed<app::AppState> state) {
  const Json params{{"arguments", mcp::tool_arguments(tool_arguments)}, {"name", name}};
  Json value;
  {
    auto table = state->mcp_runtimes.lock();
    if (!table) return tl::unexpected(table.error());
    const auto it = (*table)->find(server_id);
    if (it == (*table)->end()) return fail("Unknown MCP server '" + server_id + "'.");
    auto reply =
        mcp::send_mcp_request(*it->second, server_id, "tools/call", params, kMcpRequestTimeout);
    if (!reply) return tl::unexpected(reply.error());
    value = std::move(*reply);
  }
  return mcp::tool_call_result(value, server_id);
}

}  // namespace quorvane::commands
