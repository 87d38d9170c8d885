// Stored server configurations, their status, and starting and stopping the
// server processes.
//
// Never log a server's arguments or environment: they often carry keys.

#include <thread>

#include "commands/db_access.hpp"
#include "commands/mcp.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

using mcp::Json;
using Snapshot = std::pair<std::size_t, std::vector<std::string>>;

spdlog::logger& logger() { return log::get(mcp::kLogTarget); }

bool blank(std::string_view s) { return runtime::trim_white_space(s).empty(); }

Result<std::string> strict_dump(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

bool is_live(const app::McpServerRuntime& entry) {
  return entry.status == "running" || entry.status == "starting";
}

std::string unknown_server(const std::string& id) { return "Unknown MCP server '" + id + "'."; }

}  // namespace

Result<void> validate_mcp_config(const McpServerConfigInput& config) {
  if (blank(config.id)) return fail("MCP server id cannot be empty.");
  if (blank(config.name)) return fail("MCP server name cannot be empty.");
  if (blank(config.command)) return fail("MCP server command cannot be empty.");
  return {};
}

Result<void> save_mcp_server_config(const app::AppState& state, const McpServerConfigInput& config) {
  const std::string now = mcp::now_text();
  db::McpServerRecord row;
  row.id = config.id;
  row.name = config.name;
  row.command = config.command;
  auto args = strict_dump(Json(config.args));
  if (!args) return fail("Failed to serialize MCP args: " + args.error().text);
  auto env = strict_dump(Json(config.env));
  if (!env) return fail("Failed to serialize MCP env: " + env.error().text);
  row.args_json = std::move(*args);
  row.env_json = std::move(*env);
  row.enabled = config.enabled ? 1 : 0;
  row.created_at = now;
  row.updated_at = now;
  return detail::with_database(state, [&](db::Database& db) { return db.upsert_mcp_server(row); });
}

Result<db::McpServerRecord> load_mcp_server_record(const app::AppState& state,
                                                   const std::string& server_id) {
  auto rows = detail::with_database(state, [](db::Database& db) { return db.list_mcp_servers(); });
  if (!rows) return tl::unexpected(rows.error());
  for (auto& row : *rows)
    if (row.id == server_id) return std::move(row);
  return fail(unknown_server(server_id));
}

Result<McpServerStatus> build_mcp_server_status(const db::McpServerRecord& record,
                                                const app::McpServerRuntime* entry,
                                                Snapshot snapshot) {
  McpServerStatus status;
  auto args_value = json::parse(record.args_json);
  auto args = args_value ? json::decode<std::vector<std::string>>(*args_value)
                         : Result<std::vector<std::string>>(tl::unexpected(args_value.error()));
  if (!args) return fail("Failed to parse MCP args JSON: " + args.error().text);
  auto env_value = json::parse(record.env_json);
  auto env = env_value ? json::decode<std::map<std::string, std::string>>(*env_value)
                       : Result<std::map<std::string, std::string>>(tl::unexpected(env_value.error()));
  if (!env) return fail("Failed to parse MCP env JSON: " + env.error().text);
  status.id = record.id;
  status.name = record.name;
  status.command = record.command;
  status.args = std::move(*args);
  status.env = std::move(*env);
  status.enabled = record.enabled != 0;
  if (entry == nullptr) {
    status.status = "stopped";
    status.updated_at = record.updated_at;
  } else {
    status.status = entry->status;
    status.pid = entry->pid;
    status.last_error = entry->last_error;
    status.updated_at = entry->updated_at;
    status.stderr_line_count = Usize{snapshot.first};
    status.stderr_preview = std::move(snapshot.second);
  }
  return status;
}

Result<void> mcp_save_server(McpServerConfigInput config, bridge::Managed<app::AppState> state) {
  if (auto valid = validate_mcp_config(config); !valid) return valid;
  return save_mcp_server_config(*state, config);
}

Result<void> mcp_remove_server(std::string server_id, bridge::Managed<app::AppState> state) {
  stop_mcp_server(*state, server_id);
  return detail::with_database(*state, [&](db::Database& db) -> db::DbResult<void> {
    auto deleted = db.delete_mcp_server(server_id);
    if (!deleted) return tl::unexpected(deleted.error());
    return {};
  });
}

Result<std::vector<McpServerStatus>> mcp_list_servers(bridge::Managed<app::AppState> state) {
  auto rows = detail::with_database(*state, [](db::Database& db) { return db.list_mcp_servers(); });
  if (!rows) return tl::unexpected(rows.error());
  auto table = state->mcp_runtimes.lock();
  if (!table) return tl::unexpected(table.error());
  std::vector<McpServerStatus> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    const auto it = (*table)->find(row.id);
    const app::McpServerRuntime* entry = it == (*table)->end() ? nullptr : it->second.get();
    auto status =
        build_mcp_server_status(row, entry, entry ? entry->stderr_ring->snapshot() : Snapshot{});
    if (!status) return tl::unexpected(status.error());
    out.push_back(std::move(*status));
  }
  return out;
}

void stop_mcp_server(app::AppState& state, const std::string& server_id) {
  std::shared_ptr<process::PipedChild> child;
  {
    auto table = state.mcp_runtimes.lock();
    if (!table) return;
    const auto it = (*table)->find(server_id);
    if (it == (*table)->end()) return;
    auto& entry = *it->second;
    // Whatever the server answers, or not, it is ended next.
    (void)mcp::send_mcp_request(entry, server_id, "shutdown", Json::object(), kMcpShutdownTimeout);
    entry.status = "stopped";
    entry.updated_at = mcp::now_text();
    child = entry.child;
  }
  if (!child) return;
  auto killed = child->kill_group(kMcpKillTimeout);
  if (killed && !*killed) logger().warn("[mcp] server={} sigkill after timeout", server_id);
}

Result<void> mcp_stop_server(std::string server_id, bridge::Managed<app::AppState> state) {
  stop_mcp_server(*state, server_id);
  return {};
}

Result<std::vector<std::string>> mcp_get_server_stderr(std::string server_id,
                                                       bridge::Managed<app::AppState> state) {
  auto table = state->mcp_runtimes.lock();
  if (!table) return tl::unexpected(table.error());
  const auto it = (*table)->find(server_id);
  if (it == (*table)->end()) return std::vector<std::string>{};
  return it->second->stderr_ring->lines();
}

Result<McpServerStatus> mcp_start_server(McpServerConfigInput config,
                                         bridge::Managed<app::AppState> state) {
  if (auto valid = validate_mcp_config(config); !valid) return tl::unexpected(valid.error());
  if (auto saved = save_mcp_server_config(*state, config); !saved)
    return tl::unexpected(saved.error());
  const std::string& id = config.id;

  // A start under way is registered as "starting" before the spawn, so that
  // an overlapping start of the same id answers its status instead of
  // spawning a second process. A failed spawn puts back what was there.
  std::shared_ptr<app::McpServerRuntime> previous;
  auto placeholder = std::make_shared<app::McpServerRuntime>();
  {
    auto table = state->mcp_runtimes.lock();
    if (!table) return tl::unexpected(table.error());
    const auto it = (*table)->find(id);
    if (it != (*table)->end() && is_live(*it->second)) {
      auto record = load_mcp_server_record(*state, id);
      if (!record) return tl::unexpected(record.error());
      return build_mcp_server_status(*record, it->second.get(), it->second->stderr_ring->snapshot());
    }
    if (it != (*table)->end()) previous = it->second;
    placeholder->status = "starting";
    placeholder->updated_at = mcp::now_text();
    (**table)[id] = placeholder;
  }
  const auto put_back = [&] {
    auto table = state->mcp_runtimes.lock();
    if (!table) return;
    const auto it = (*table)->find(id);
    if (it == (*table)->end() || it->second != placeholder) return;
    if (previous)
      it->second = previous;
    else
      (*table)->erase(it);
  };

  process::ChildSpec spec;
  spec.program = config.command;
  spec.args = config.args;
  spec.env.assign(config.env.begin(), config.env.end());
  auto spawned = process::PipedChild::spawn(spec);
  if (!spawned) {
    put_back();
    return fail("Failed to spawn MCP server '" + id + "': " + spawned.error().text);
  }
  std::shared_ptr<process::PipedChild> child = std::move(*spawned);
  const auto pid = static_cast<std::uint32_t>(child->pid());
  if (logger().should_log(spdlog::level::info))
    logger().info("[mcp] server={} spawn pid={}", id, pid);

  process::UniqueFd in = child->take_stdin();
  process::UniqueFd out = child->take_stdout();
  process::UniqueFd err = child->take_stderr();
  const char* missing = !in.valid()    ? "MCP child stdin unavailable"
                        : !out.valid() ? "MCP child stdout unavailable"
                        : !err.valid() ? "MCP child stderr unavailable"
                                       : nullptr;
  if (missing != nullptr) {
    put_back();
    return fail(missing);
  }

  auto entry = std::make_shared<app::McpServerRuntime>();
  entry->status = "starting";
  entry->updated_at = mcp::now_text();
  entry->pid = pid;
  entry->child = child;
  entry->stdin_pipe = std::make_shared<mcp::StdinPipe>();
  entry->stdin_pipe->fd = std::move(in);
  entry->pending = std::make_shared<mcp::PendingMap>();
  {
    auto table = state->mcp_runtimes.lock();
    if (!table) return tl::unexpected(table.error());
    (**table)[id] = entry;
  }
  // The replaced entry's process ends with its last holder, here.
  previous.reset();

  std::thread(mcp::mcp_stdout_reader, id, std::move(out), entry->pending).detach();
  std::thread(mcp::mcp_stderr_reader, id, std::move(err), entry->stderr_ring,
              std::weak_ptr<process::PipedChild>(child), child->exit_watch())
      .detach();
  child.reset();
  entry.reset();

  {
    auto table = state->mcp_runtimes.lock();
    if (!table) return tl::unexpected(table.error());
    const auto it = (*table)->find(id);
    if (it == (*table)->end()) return fail("MCP server '" + id + "' disappeared during startup.");
    auto& current = *it->second;
    const Json params{{"protocolVersion", "2024-11-05"},
                      {"capabilities", Json::object()},
                      {"clientInfo", Json{{"name", "quorvane"}, {"version", "0.3.0"}}}};
    auto reply = mcp::send_mcp_request(current, id, "initialize", params, kMcpInitializeTimeout);
    if (!reply) {
      current.status = "error";
      current.last_error = reply.error().text;
      current.updated_at = mcp::now_text();
      return tl::unexpected(reply.error());
    }
    current.status = "running";
    current.updated_at = mcp::now_text();
    // The protocol wants this before any other request; a failed write
    // shows in the tool listing that follows.
    (void)mcp::send_mcp_notification(current, "notifications/initialized");
  }

  auto tools = list_mcp_tools(*state, id);
  if (!tools) return tl::unexpected(tools.error());
  if (logger().should_log(spdlog::level::info))
    logger().info("[mcp] server={} initialize ok tools={}", id, tools->size());

  auto record = load_mcp_server_record(*state, id);
  if (!record) return tl::unexpected(record.error());
  auto table = state->mcp_runtimes.lock();
  if (!table) return tl::unexpected(table.error());
  const auto it = (*table)->find(id);
  if (it == (*table)->end()) return build_mcp_server_status(*record, nullptr, {});
  return build_mcp_server_status(*record, it->second.get(), it->second->stderr_ring->snapshot());
}

}  // namespace quorvane::commands
