/*
 * Keeps the table of terminal sessions by pane ID and starts, resizes, feeds and ends their
 * shells. create_session only builds a Session; it enters the table when the caller passes it to
 * insert. Ending a session keeps its row, with the exit code and without its terminal, and adds
 * the ID to tombstones_, which is how later calls tell a killed pane from an unknown one. The lock
 * m_ guards both collections, and slower or reentrant work such as writing input and reporting
 * output is done after it is released.
 */
#include "app/session_manager.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "log/log.hpp"
#include "pty/shell.hpp"
#include "runtime/time.hpp"
#include "runtime/uuid.hpp"

namespace quorvane::app {
namespace {

auto& logger() { return log::get("quorvane_lib::session_manager"); }

// A request for 0 columns or rows becomes 1, so neither the terminal nor its shadow gets an empty
// size.
std::uint16_t at_least_one(std::uint16_t n) { return std::max<std::uint16_t>(n, 1); }

// The error_code form does not throw: a path that cannot be examined counts as no directory.
bool is_directory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::vector<std::string> default_fallbacks() {
  std::vector<std::string> out;
  if (auto home = pty::home_folder()) out.push_back(*home);
  std::error_code ec;
  if (auto cur = std::filesystem::current_path(ec); !ec) out.push_back(cur.string());
  return out;
}

Error tombstoned(const std::string& pane_id) {
  return Error("Session has been killed (tombstoned): " + pane_id);
}
Error unknown(const std::string& pane_id) { return Error("Unknown session: " + pane_id); }

}  // namespace

std::string new_pane_id() { return runtime::new_uuid_v4(); }

// Writes an optional text for the log so that a missing value and an empty one look different:
// None against Some(""). Quotes and backslashes get a backslash, so a"b becomes Some("a\"b").
std::string debug_form(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  for (char c : *text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

SessionManager::SessionManager(std::filesystem::path history_dir)
    : SessionManager(std::move(history_dir), SessionOptions()) {}

SessionManager::SessionManager(std::filesystem::path history_dir, SessionOptions options)
    : history_dir_(std::move(history_dir)), options_(std::move(options)) {}

// Callers must hold m_, and may use the pointer only while they do, since it points into the
// table.
Session* SessionManager::find(const std::string& pane_id) {
  auto it = sessions_.find(pane_id);
  return it == sessions_.end() ? nullptr : &it->second;
}

// Picks a folder, spawns the shell, then sets up the shadow terminal and the history. A missing
// folder or a failed spawn is an error; a failed history writer is only reported, and the session
// goes on with history null.
Result<Session> SessionManager::create_session(
    const std::string& workspace_id, std::uint16_t cols, std::uint16_t rows,
    const std::optional<std::string>& cwd,
    const std::optional<std::map<std::string, std::string>>& env) {
  std::lock_guard lk(m_);
  cols = at_least_one(cols);
  rows = at_least_one(rows);

  std::optional<std::string> chosen;
  if (cwd && is_directory(*cwd)) {
    chosen = *cwd;
  } else {
    // Reached also when no folder was asked for, but the warning below is only for a requested one
    // that could not be used. The first fallback that is a directory wins.
    const auto fallbacks = options_.fallback_dirs ? options_.fallback_dirs() : default_fallbacks();
    for (const auto& dir : fallbacks) {
      if (is_directory(dir)) {
        chosen = dir;
        break;
      }
    }
    if (cwd)
      logger().warn("[session_manager] requested cwd {} does not exist; falling back to {}",
                    debug_form(cwd), debug_form(chosen));
  }
  if (!chosen) return fail("Invalid working directory: " + (cwd ? *cwd : std::string("<none>")));

  Session s;
  s.pane_id = new_pane_id();
  s.workspace_id = workspace_id;
  s.cwd = *chosen;
  s.started_at = runtime::format_rfc3339(runtime::utc_now(), runtime::UtcSuffix::kOffset);
  s.cols = cols;
  s.rows = rows;

  pty::SpawnOptions spawn;
  spawn.shell = options_.shell();
  spawn.size = {cols, rows};
  spawn.cwd = *chosen;
  // Without env, the field keeps the default of SpawnOptions.
  if (env) spawn.env = *env;
  auto handle = options_.spawn(spawn);
  if (!handle) return fail("PTY error: " + handle.error().message());
  s.pty = std::shared_ptr<pty::Pty>(std::move(*handle));
  s.pid = s.pty->process_id();
  // Starts at the same size as the pty; resize_session later changes both together.
  s.term = std::make_shared<runtime::Guarded<pty::ShadowTerminal>>(std::in_place, cols, rows);

  auto writer = HistoryWriter::create(history_dir_, workspace_id, s.pane_id, s.cwd, cols, rows);
  if (writer) {
    s.history = std::make_shared<runtime::Guarded<HistoryWriter>>(std::move(*writer));
  } else {
    std::fprintf(stderr, "[session_manager] Failed to create history writer for %s: %s\n",
                 s.pane_id.c_str(), writer.error().text.c_str());
  }
  return s;
}

void SessionManager::insert(Session session) {
  std::lock_guard lk(m_);
  auto key = session.pane_id;
  // A session already stored under the same ID is replaced.
  sessions_.insert_or_assign(std::move(key), std::move(session));
}

// Does its work in two steps: end_session changes the table under the lock and hands the terminal
// out through ended, which stays null if the pane is unknown or was killed before.
Result<std::optional<std::int32_t>> SessionManager::kill_session(const std::string& pane_id) {
  std::shared_ptr<pty::Pty> ended;
  auto code = end_session(pane_id, ended);
  // Outside the table's lock: the writes waiting on the pane are answered
  // now, and their answers may look at the table.
  if (ended) ended->end_input();
  return code;
}

// Killing a pane twice is no error: the second call returns the code recorded by the first. The
// code is empty if there was no pid or the kill failed, yet the session is still closed and
// tombstoned.
Result<std::optional<std::int32_t>> SessionManager::end_session(const std::string& pane_id,
                                                                std::shared_ptr<pty::Pty>& ended) {
  std::lock_guard lk(m_);
  Session* s = find(pane_id);
  if (s == nullptr) return tl::unexpected(unknown(pane_id));
  if (!s->pty) return s->recorded_exit;  // killed before: its pid may be another program's by now

  std::optional<std::int32_t> code;
  if (s->pid) {
    // Asked first, so a shell that ended by itself keeps its own exit code; one ended by the kill
    // below is recorded as 0.
    if (auto exited = s->pty->try_wait()) {
      code = static_cast<std::int32_t>(*exited);
    } else if (auto killed = s->pty->kill_process_tree(); killed) {
      code = 0;
    } else {
      std::fprintf(stderr, "[session_manager] Failed to kill process tree for %s: %s\n",
                   pane_id.c_str(), killed.error().message().c_str());
    }
  }
  if (s->history) {
    if (auto w = s->history->lock(); w) {
      // Closed before the reference is dropped, because a close from the writer's destructor would
      // record no exit code.
      if (auto closed = (**w).close(code); !closed)
        std::fprintf(stderr, "[session_manager] Failed to close history writer for %s: %s\n",
                     pane_id.c_str(), closed.error().text.c_str());
    }
  }
  // The workers keep their own references until the shell's output ends.
  ended = std::move(s->pty);
  s->term.reset();
  s->history.reset();
  s->is_alive = false;
  s->recorded_exit = code;
  tombstones_.insert(pane_id);
  return code;
}

Result<void> SessionManager::resize_session(const std::string& pane_id, std::uint16_t cols,
                                            std::uint16_t rows) {
  std::lock_guard lk(m_);
  // Checked before the table, where a killed pane still has its row; end_session took away its pty
  // and term, which are used without a null check below.
  if (tombstones_.count(pane_id)) return tl::unexpected(tombstoned(pane_id));
  Session* s = find(pane_id);
  if (s == nullptr) return tl::unexpected(unknown(pane_id));
  cols = at_least_one(cols);
  rows = at_least_one(rows);
  // The pty goes first: if it refuses the size, the shadow terminal and the stored size stay as
  // they were.
  if (auto ok = s->pty->resize({cols, rows}); !ok)
    return fail("PTY error: " + ok.error().message());
  if (auto term = s->term->lock(); term) (**term).resize(cols, rows);
  s->cols = cols;
  s->rows = rows;
  return {};
}

// The returned turn holds the pane's input lock and a reference to its pty, while the table's lock
// is released on return. Other writers to this pane wait until the turn is gone.
Result<InputTurn> SessionManager::input_turn(const std::string& pane_id) {
  std::unique_lock lk(m_);
  if (tombstones_.count(pane_id)) return tl::unexpected(tombstoned(pane_id));
  Session* s = find(pane_id);
  if (s == nullptr) return tl::unexpected(unknown(pane_id));
  // Asked for while the table's lock is held, so turns follow its order.
  std::unique_lock input(*s->input);
  return InputTurn(std::move(input), s->pty);
}

// Writes with only the turn held, so a shell slow to read does not keep the table locked during
// this write.
Result<void> SessionManager::write_session(const std::string& pane_id,
                                           std::span<const std::uint8_t> data) {
  auto turn = input_turn(pane_id);
  if (!turn) return tl::unexpected(turn.error());
  if (auto ok = turn->pty().write(data); !ok) return fail("PTY error: " + ok.error().message());
  return {};
}

Result<void> SessionManager::report_parsed(const std::string& pane_id, std::uint64_t parsed_total,
                                           std::uint32_t scrollback_rows) {
  // A reference of its own keeps the flow alive after the lock is released, even if the row is
  // replaced meanwhile.
  std::shared_ptr<OutputFlow> flow;
  {
    std::lock_guard lk(m_);
    if (tombstones_.count(pane_id)) return tl::unexpected(tombstoned(pane_id));
    Session* s = find(pane_id);
    if (s == nullptr) return tl::unexpected(unknown(pane_id));
    flow = s->flow;
  }
  flow->report(parsed_total, scrollback_rows);
  return {};
}

// An unknown pane is passed over silently; a killed one still has its row, so its folder is
// updated.
void SessionManager::set_cwd(const std::string& pane_id, std::string cwd) {
  std::lock_guard lk(m_);
  if (Session* s = find(pane_id)) s->cwd = std::move(cwd);
}

// Killed sessions are listed as well, with is_alive false, because their rows stay in the table.
std::vector<SessionListItem> SessionManager::list(const std::string& workspace_id) {
  std::lock_guard lk(m_);
  std::vector<SessionListItem> out;
  for (const auto& [id, s] : sessions_) {
    if (s.workspace_id == workspace_id)
      out.push_back({s.pane_id, s.workspace_id, s.is_alive, s.cwd});
  }
  return out;
}

Result<void> SessionManager::check_not_tombstoned(const std::string& pane_id) {
  std::lock_guard lk(m_);
  if (tombstones_.count(pane_id)) return tl::unexpected(tombstoned(pane_id));
  return {};
}

// Gives a pid only while the shell runs. Once it has ended, the system may give the number to
// another program.
std::optional<std::uint32_t> SessionManager::shell_pid(const std::string& pane_id) {
  std::lock_guard lk(m_);
  Session* s = find(pane_id);
  if (s == nullptr || !s->pty || !s->pid || s->pty->try_wait()) return std::nullopt;
  return s->pid;
}

std::vector<std::pair<std::string, std::uint32_t>> SessionManager::shell_pids() {
  std::lock_guard lk(m_);
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const auto& [id, s] : sessions_) {
    if (s.pty && s.pid && !s.pty->try_wait()) out.emplace_back(id, *s.pid);
  }
  return out;
}

// Unlike shell_pids, this keeps ended shells and flags them: the pid stays in the row after a
// kill. IDs that are unknown or have no pid are left out, so results must be matched by ID, not by
// position.
std::vector<SessionManager::PaneShellInfo> SessionManager::shells(const std::vector<std::string>& pane_ids) {
  std::lock_guard lk(m_);
  std::vector<PaneShellInfo> out;
  for (const auto& id : pane_ids) {
    Session* s = find(id);
    if (s == nullptr || !s->pid) continue;
    out.push_back({id, *s->pid, !s->pty || s->pty->try_wait().has_value()});
  }
  return out;
}

// Sends the stored size to the pty again and leaves the shadow terminal alone, as its size has not
// changed. False means an unknown or killed pane, or a refused resize.
bool SessionManager::repeat_size(const std::string& pane_id) {
  std::lock_guard lk(m_);
  Session* s = find(pane_id);
  if (s == nullptr || !s->pty) return false;
  return s->pty->resize({s->cols, s->rows}).has_value();
}

// Answers true for an unknown or killed pane, so a caller without a terminal to ask treats the
// input as hidden.
bool SessionManager::input_hidden(const std::string& pane_id) {
  std::lock_guard lk(m_);
  Session* s = find(pane_id);
  return s == nullptr || !s->pty || s->pty->input_hidden();
}

}  // namespace quorvane::app
