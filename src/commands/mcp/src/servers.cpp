// Stored server configurations, their status, and starting and stopping the
// server processes.
//
// Never log a server's arguments or environment: they often carry keys.

#include <future>
#include <system_error>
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

// The strict handler makes dump throw on text that is not UTF-8, and the throw becomes a failed
// Result here. compact() would replace the bad bytes instead, and the stored configuration would
// then differ from what was given.
Result<std::string> strict_dump(const Json& value) {
  try {
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

// Judged by the status text alone. An entry that reads "error" or "stopped" is not live, so a new
// start may replace it.
bool is_live(const app::McpServerRuntime& entry) {
  return entry.status == "running" || entry.status == "starting";
}

std::string unknown_server(const std::string& id) { return "Unknown MCP server '" + id + "'."; }

std::string disappeared(const std::string& id) {
  return "MCP server '" + id + "' disappeared during startup.";
}

// Text and time change together, so `updated_at` tells when the status was last set. Callers hold
// the table lock, as other commands read both fields under it.
void set_status(app::McpServerRuntime& entry, std::string status) {
  entry.status = std::move(status);
  entry.updated_at = mcp::now_text();
}

// The first half of the stop road, under the table lock: "shutdown", with
// whatever comes of it ignored. The second half, end_group, runs after the
// lock is let go.
std::shared_ptr<process::PipedChild> ask_shutdown(app::McpServerRuntime& entry,
                                                  const std::string& id) {
  (void)mcp::send_mcp_request(entry, id, "shutdown", Json::object(), kMcpShutdownTimeout);
  // The caller gets a holder of its own, so the process can still be killed after the lock is
  // released, even if another start has replaced the entry by then. It is null for an entry that
  // has no process yet.
  return entry.child;
}

// Call this without the table lock: it may take the whole kill time-out, and every other MCP
// command would wait behind it. A null `child` is the normal case for a start that has not spawned
// its program yet.
void end_group(const std::shared_ptr<process::PipedChild>& child, const std::string& id) {
  if (!child) return;
  auto killed = child->kill_group(kMcpKillTimeout);
  // Only a call that worked but returned false is logged; an error from kill_group is passed over,
  // so stopping never fails for its callers.
  if (killed && !*killed) logger().warn("[mcp] server={} sigkill after timeout", id);
}

// A start that fails after the spawn ends its process by the stop road, so
// nothing is left running that no one asked for; the entry reads "error"
// with the failure, unless a stop came first.
Error end_failed_start(app::AppState& state, const std::string& id,
                       const std::shared_ptr<app::McpServerRuntime>& started, Error error) {
  // Taken before the table is looked at, so the process is ended even when the lock fails or the
  // table holds another entry by now.
  std::shared_ptr<process::PipedChild> child = started->child;
  {
    auto table = state.mcp_runtimes.lock();
    if (table) {
      const auto it = (*table)->find(id);
      // Compares the entry itself, not just the id: a later start may have put a new entry under
      // the same id, and that one must be neither shut down nor marked "error".
      if (it != (*table)->end() && it->second == started) {
        child = ask_shutdown(*started, id);
        // A stop that got the table first has left "stopped" here, and that text stays. No stop
        // can slip in between the request above and this test, as the lock is held across both.
        if (started->status != "stopped") {
          started->last_error = error.text;
          set_status(*started, "error");
        }
      }
    }
  }
  end_group(child, id);
  return error;
}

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
  // Both lists become JSON text before the database is touched, so a failure in either stores
  // nothing. Arguments -y and pkg are stored as ["-y","pkg"].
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
  // Ids are compared byte for byte, without trimming, so " a" and "a" are two servers.
  for (auto& row : *rows)
    if (row.id == server_id) return std::move(row);
  return fail(unknown_server(server_id));
}

Result<McpServerStatus> build_mcp_server_status(const db::McpServerRecord& record,
                                                const app::McpServerRuntime* entry,
                                                Snapshot snapshot) {
  McpServerStatus status;
  auto args_value = json::parse(record.args_json);
  // A text that is no JSON and JSON of the wrong shape end in the same Result, so both are
  // reported with the one prefix below.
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
  // Without an entry the time is that of the stored row, and `snapshot` is ignored. With one, the
  // time is that of the last status change since the start.
  if (entry == nullptr) {
    status.status = "stopped";
    status.updated_at = record.updated_at;
  } else {
    status.status = entry->status;
    status.pid = entry->pid;
    status.last_error = entry->last_error;
    status.updated_at = entry->updated_at;
    // The count covers the whole ring, the preview only its newest lines: with 300 lines held, the
    // count is 300 and the preview has 50.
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
  // The stop comes first, while the id still leads to the process. It leaves the entry in the
  // table, marked "stopped", which also makes a start under way give up.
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
  // Requests hold this same lock while they wait for a reply, so a listing can be delayed by a
  // slow exchange with one server.
  auto table = state->mcp_runtimes.lock();
  if (!table) return tl::unexpected(table.error());
  std::vector<McpServerStatus> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    const auto it = (*table)->find(row.id);
    const app::McpServerRuntime* entry = it == (*table)->end() ? nullptr : it->second.get();
    auto status =
        build_mcp_server_status(row, entry, entry ? entry->stderr_ring->snapshot() : Snapshot{});
    // One row whose arguments or environment cannot be read fails the whole listing.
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
    // Whatever the server answers, or not, it is ended next.
    child = ask_shutdown(*it->second, server_id);
    // A start that is between two of its steps finds this text when it next takes the table, and
    // fails instead of going on.
    set_status(*it->second, "stopped");
  }
  end_group(child, server_id);
}

void stop_all_mcp_servers(app::AppState& state) {
  // Ids are copied and children held here because the killing happens after the lock is released,
  // when the table may change.
  std::vector<std::pair<std::string, std::shared_ptr<process::PipedChild>>> children;
  {
    // A table held past this, or poisoned, leaves the servers to their
    // guards, which end them with this process.
    auto table = state.mcp_runtimes.lock_for(kMcpShutdownTimeout);
    if (!table) return;
    // Every server is asked at once, so the whole exit waits one time-out,
    // not one per server. Each request works on its own entry.
    std::vector<std::future<void>> asked;
    for (auto& [id, entry] : **table) {
      // An entry without a child belongs to a start that has not registered its process yet; a
      // reaped child has nothing left to ask or kill.
      if (!entry->child || entry->child->reaped()) continue;
      // The references point into the table's own elements. They stay valid because the lock is
      // held until every task has been waited for.
      const auto ask = [&id, &entry] { (void)ask_shutdown(*entry, id); };
      try {
        // The async policy is needed: under the default one the tasks could be deferred and run
        // one after another in the waits below.
        asked.push_back(std::async(std::launch::async, ask));
      } catch (const std::system_error&) {
        // No thread could be started, so this server is asked on the calling thread and the loop
        // goes on once it has answered or timed out.
        ask();
      }
      children.emplace_back(id, entry->child);
    }
    // Must come before the statuses are set and the lock is released, as the tasks use the
    // entries. Three silent servers cost about 5 s here, not 15.
    for (auto& f : asked) f.wait();
    // at() finds each id, since all of them came from this table under the same lock.
    for (const auto& [id, child] : children) set_status(*(*table)->at(id), "stopped");
  }
  for (const auto& [id, child] : children) end_group(child, id);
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

// The table lock is taken anew for each phase: registering, swapping in the real entry,
// "initialize", listing tools, and the final status. A stop or another start can get in between,
// so the phases up to "initialize" check again that the table still holds this start's own entry
// and that it still reads "starting". Keep both checks when adding a phase.
Result<McpServerStatus> mcp_start_server(McpServerConfigInput config,
                                         bridge::Managed<app::AppState> state) {
  if (auto valid = validate_mcp_config(config); !valid) return tl::unexpected(valid.error());
  // Stored before anything is started, so the new configuration remains even if the server is
  // already live or the spawn fails.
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
    // The status is built from the row just saved, so it can show new arguments while the process
    // still runs with the old ones.
    if (it != (*table)->end() && is_live(*it->second)) {
      auto record = load_mcp_server_record(*state, id);
      if (!record) return tl::unexpected(record.error());
      return build_mcp_server_status(*record, it->second.get(), it->second->stderr_ring->snapshot());
    }
    // An entry that reads "error" or "stopped" is kept aside, with its last error and its error
    // output, in case the spawn fails.
    if (it != (*table)->end()) previous = it->second;
    placeholder->status = "starting";
    placeholder->updated_at = mcp::now_text();
    (**table)[id] = placeholder;
  }
  // Acts only while the table holds this start's own placeholder. A server that read "error"
  // before gets that entry back; one that was never started ends up with no entry.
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
  // Names the first missing stream in the order stdin, stdout, stderr. The return below drops the
  // only holder of `child`, which ends the process.
  const char* missing = !in.valid()    ? "MCP child stdin unavailable"
                        : !out.valid() ? "MCP child stdout unavailable"
                        : !err.valid() ? "MCP child stderr unavailable"
                                       : nullptr;
  if (missing != nullptr) {
    put_back();
    return fail(missing);
  }

  // A fresh entry is filled in completely before the table sees it. It brings its own ring,
  // request ids and pending map, so nothing from an earlier process mixes with this one.
  auto started = std::make_shared<app::McpServerRuntime>();
  started->status = "starting";
  started->updated_at = mcp::now_text();
  started->pid = pid;
  started->child = child;
  started->stdin_pipe = std::make_shared<mcp::StdinPipe>();
  started->stdin_pipe->fd = std::move(in);
  started->pending = std::make_shared<mcp::PendingMap>();
  {
    auto table = state->mcp_runtimes.lock();
    if (!table) return tl::unexpected(table.error());
    const auto it = (*table)->find(id);
    // A stop (a removal, say) while the program was being started: it does
    // not run. Its process ends with the last holder of `child`, on return.
    if (it == (*table)->end() || it->second != placeholder || placeholder->status != "starting")
      return fail(disappeared(id));
    it->second = started;
  }
  // The replaced entry's process ends with its last holder, here.
  previous.reset();

  // Must run before "initialize" is sent, since this thread delivers the reply. Being detached, it
  // shares ownership of the pending map and the input pipe, which therefore outlive a replaced
  // entry.
  std::thread(mcp::mcp_stdout_reader, id, std::move(out), started->pending, started->stdin_pipe)
      .detach();
  // The child is passed as a weak pointer, so that this thread does not keep alive a process that
  // everyone else has let go of.
  std::thread(mcp::mcp_stderr_reader, id, std::move(err), started->stderr_ring,
              std::weak_ptr<process::PipedChild>(child), child->exit_watch())
      .detach();
  // From here on the entry holds the process. A holder left in this function would keep it alive
  // after the entry is dropped.
  child.reset();

  // Carries the failure out of the block below, because end_failed_start takes the table lock
  // itself.
  std::optional<Error> not_initialized;
  {
    auto table = state->mcp_runtimes.lock();
    if (!table) return tl::unexpected(table.error());
    const auto it = (*table)->find(id);
    // Stopped or replaced in between: the stop has ended the process.
    if (it == (*table)->end() || it->second != started || started->status != "starting")
      return fail(disappeared(id));
    auto& current = *started;
    const Json params{{"protocolVersion", "2024-11-05"},
                      {"capabilities", Json::object()},
                      {"clientInfo", Json{{"name", "quorvane"}, {"version", "0.3.0"}}}};
    // The lock is held for the whole wait, so a stop of this server takes effect only after the
    // reply or the time-out.
    auto reply = mcp::send_mcp_request(current, id, "initialize", params, kMcpInitializeTimeout);
    if (reply) {
      // Set before the tools are listed; from now on an overlapping start finds the server live
      // and leaves it alone.
      set_status(current, "running");
      // The protocol wants this before any other request; a failed write
      // shows in the tool listing that follows.
      (void)mcp::send_mcp_notification(current, "notifications/initialized");
    } else {
      not_initialized = reply.error();
    }
  }
  if (not_initialized)
    return tl::unexpected(end_failed_start(*state, id, started, std::move(*not_initialized)));

  // Called without the lock, as every exchange takes the table. Only success and the number of
  // tools matter here; the list itself is not kept.
  auto tools = list_mcp_tools(*state, id);
  if (!tools) return tl::unexpected(end_failed_start(*state, id, started, tools.error()));
  if (logger().should_log(spdlog::level::info))
    logger().info("[mcp] server={} initialize ok tools={}", id, tools->size());

  // Read again, since the row may have been changed or removed during the exchanges; a removed one
  // fails as an unknown server.
  auto record = load_mcp_server_record(*state, id);
  if (!record) return tl::unexpected(record.error());
  auto table = state->mcp_runtimes.lock();
  if (!table) return tl::unexpected(table.error());
  const auto it = (*table)->find(id);
  if (it == (*table)->end()) return build_mcp_server_status(*record, nullptr, {});
  // Reports whatever entry the table holds now, which after a stop in the meantime reads
  // "stopped".
  return build_mcp_server_status(*record, it->second.get(), it->second->stderr_ring->snapshot());
}

}  // namespace quorvane::commands
