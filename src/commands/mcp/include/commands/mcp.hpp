#pragma once
// The MCP client's commands: stored server configurations (local.db), the
// servers started from them as child processes, their tools and their
// error output. Every exchange with a server holds the table lock of
// `mcp_runtimes`, so at most one request is in flight at a time.

#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "bridge/managed_state.hpp"
#include "commands/mcp_runtime.hpp"
#include "commands/mcp_types.hpp"
#include "db/rows.hpp"
#include "runtime/result.hpp"

namespace quorvane::commands {

// Time limits of the exchanges.
inline constexpr std::chrono::milliseconds kMcpInitializeTimeout{10'000};
inline constexpr std::chrono::milliseconds kMcpRequestTimeout{20'000};  // tools/list, tools/call
inline constexpr std::chrono::milliseconds kMcpShutdownTimeout{5'000};
inline constexpr std::chrono::milliseconds kMcpKillTimeout{5'000};

// --- configuration, storage and listing ------------------------------------

// "MCP server id cannot be empty." (then name, then command) for a text that
// is empty once Unicode white space is trimmed; the values stay untrimmed.
[[nodiscard]] Result<void> validate_mcp_config(const McpServerConfigInput& config);
// Stores `config` (already checked): a new id inserts, a known one keeps its
// creation time and place in the listing.
[[nodiscard]] Result<void> save_mcp_server_config(const app::AppState& state,
                                                  const McpServerConfigInput& config);
// "Unknown MCP server '{id}'." when no row has exactly this id.
[[nodiscard]] Result<db::McpServerRecord> load_mcp_server_record(const app::AppState& state,
                                                                 const std::string& server_id);
// The status of a stored server, with its runtime entry and that entry's
// error-output snapshot when it was started.
[[nodiscard]] Result<McpServerStatus> build_mcp_server_status(
    const db::McpServerRecord& record, const app::McpServerRuntime* entry,
    std::pair<std::size_t, std::vector<std::string>> snapshot);

Result<void> mcp_save_server(McpServerConfigInput config, bridge::Managed<app::AppState> state);
// Stops the server, then deletes its row; an unknown id is no error.
Result<void> mcp_remove_server(std::string server_id, bridge::Managed<app::AppState> state);
// Every stored server in stored order, with its status.
Result<std::vector<McpServerStatus>> mcp_list_servers(bridge::Managed<app::AppState> state);

// --- stopping and error output ----------------------------------------------

// "shutdown" (5 s), the entry marked "stopped", then the whole process group
// killed (5 s). Always succeeds; an unknown id does nothing.
void stop_mcp_server(app::AppState& state, const std::string& server_id);
// The same stop for every started server whose process runs, for the
// program's exit and restart: "shutdown" to all of them at once (5 s in
// all), each entry marked "stopped", then each group killed. A table held
// by another exchange for more than 5 s leaves the servers to the guards of
// their groups, which kill them when this process ends.
void stop_all_mcp_servers(app::AppState& state);
Result<void> mcp_stop_server(std::string server_id, bridge::Managed<app::AppState> state);
// Every line the server's ring holds, oldest first; [] for an unknown id.
Result<std::vector<std::string>> mcp_get_server_stderr(std::string server_id,
                                                       bridge::Managed<app::AppState> state);

// --- tools -----------------------------------------------------------------

// "tools/list", following the server's pages (at most 100, a cursor seen
// before ends the listing) within 20 s for the whole listing, which then
// fails with "MCP method tools/list timed out after 20000ms". An error reply
// marks the entry "error" and fails with "MCP tools/list failed: {preview}".
[[nodiscard]] Result<std::vector<McpToolDefinition>> list_mcp_tools(app::AppState& state,
                                                                    const std::string& server_id);
Result<std::vector<McpToolDefinition>> mcp_list_tools(std::string server_id,
                                                      bridge::Managed<app::AppState> state);
// "tools/call" (20 s). An error reply is a result with `is_error` true.
Result<McpToolCallResult> mcp_call_tool(std::string server_id, std::string name,
                                        std::string tool_arguments,
                                        bridge::Managed<app::AppState> state);

// --- starting ----------------------------------------------------------------

// Stores the configuration, starts the program without a shell in a process
// group of its own, "initialize" (10 s), "notifications/initialized", a first
// tool listing, then the status. A server already "running" or "starting"
// keeps its process and only has its configuration stored. When
// "initialize" or the listing fails, the process is ended by the stop road
// and the entry reads "error" with the failure; a stop that comes while the
// start is under way wins, and the start fails with "MCP server '{id}'
// disappeared during startup.".
Result<McpServerStatus> mcp_start_server(McpServerConfigInput config,
                                         bridge::Managed<app::AppState> state);

}  // namespace quorvane::commands
