#pragma once
// SessionManager: the process-wide table of terminal sessions, keyed by pane
// id, with the ids of the panes that were killed.
//
// Every public method takes the table's lock itself; the lock is fair, so
// callers are served in the order in which they asked. Methods block for
// their own work only (a spawn, a process-tree kill); input to a shell is
// queued, never waited for.
// The session's output workers never take the table's lock.
//
// A killed session gives back its pseudo-terminal, shadow terminal and
// scrollback writer at once and stays in the table as a tombstone (pane and
// workspace id, folder, the exit code recorded), so listings and the
// answers for killed panes stay as they were.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/output_flow.hpp"
#include "app/scrollback.hpp"
#include "app/stream_records.hpp"
#include "pty/pty.hpp"
#include "pty/shadow_terminal.hpp"
#include "pty/shell.hpp"
#include "runtime/fair_mutex.hpp"
#include "runtime/guarded.hpp"
#include "runtime/result.hpp"

namespace quorvane::app {

struct Session {
  std::string pane_id;
  std::string workspace_id;
  std::shared_ptr<pty::Pty> pty;  // null once killed
  std::string cwd;
  std::string started_at;
  std::optional<std::uint32_t> pid;
  std::shared_ptr<runtime::Guarded<pty::ShadowTerminal>> term;  // null once killed
  std::shared_ptr<runtime::Guarded<HistoryWriter>> history;     // null when it could not be made
  std::shared_ptr<OutputFlow> flow = std::make_shared<OutputFlow>();
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool is_alive = true;
  // Held by one writer at a time, taken in the order of the table's lock,
  // so input reaches the shell in the order of the calls.
  std::shared_ptr<runtime::FairMutex> input = std::make_shared<runtime::FairMutex>();
  std::optional<std::int32_t> recorded_exit;  // set by the first kill
};

// How sessions start; replaced in tests.
struct SessionOptions {
  std::function<pty::PtyResult<std::unique_ptr<pty::Pty>>(const pty::SpawnOptions&)> spawn =
      &pty::spawn_pty;
  std::function<std::string()> shell = &pty::default_shell;
  // Fallback folders, first existing one wins: the home folder, then the
  // process's current folder.
  std::function<std::vector<std::string>()> fallback_dirs;
  // How long create_session waits for a spawn permit, and how long a new
  // session's reader waits for the interface to attach.
  std::chrono::milliseconds spawn_wait{10'000};
  std::chrono::milliseconds handshake_wait{10'000};
  // How long a session's output must stop to count as paused: a page that
  // fell behind is caught up then, and a flood's pacing ends.
  std::chrono::milliseconds output_pause{16};
};

// The turn of one write: while it lives, no other write reaches the pane.
class InputTurn {
 public:
  InputTurn(std::unique_lock<runtime::FairMutex> lock, std::shared_ptr<pty::Pty> pty)
      : lock_(std::move(lock)), pty_(std::move(pty)) {}
  [[nodiscard]] pty::Pty& pty() const { return *pty_; }

 private:
  std::unique_lock<runtime::FairMutex> lock_;
  std::shared_ptr<pty::Pty> pty_;
};

class SessionManager {
 public:
  explicit SessionManager(std::filesystem::path history_dir);
  SessionManager(std::filesystem::path history_dir, SessionOptions options);

  [[nodiscard]] const std::filesystem::path& history_dir() const { return history_dir_; }
  [[nodiscard]] const SessionOptions& options() const { return options_; }

  // Chooses the folder, spawns the shell, makes the shadow terminal and the
  // scrollback writer. The session is not put into the table: insert() does
  // that once its workers run. Sizes of 0 count as 1. Fails with "Invalid
  // working directory: " + folder (or "<none>") or "PTY error: " + cause;
  // nothing is left behind then. Blocks for the spawn.
  [[nodiscard]] Result<Session> create_session(
      const std::string& workspace_id, std::uint16_t cols, std::uint16_t rows,
      const std::optional<std::string>& cwd,
      const std::optional<std::map<std::string, std::string>>& env);
  void insert(Session session);

  // Ends the session: kills the shell's process tree while the shell is
  // unreaped, closes the scrollback writer, frees the pseudo-terminal and
  // tombstones the pane; then ends its input, so that writes still waiting
  // for the terminal fail. Returns the exit code to record: the shell's own
  // when it had already ended, 0 after a successful kill, none without a pid
  // or when the kill failed. A second kill signals nothing and returns the
  // first one's code. Fails with "Unknown session: " + id.
  [[nodiscard]] Result<std::optional<std::int32_t>> kill_session(const std::string& pane_id);

  // Fails with "Session has been killed (tombstoned): ", "Unknown session: "
  // or "PTY error: "; a failed resize changes nothing. Sizes of 0 count as 1.
  [[nodiscard]] Result<void> resize_session(const std::string& pane_id, std::uint16_t cols,
                                            std::uint16_t rows);

  // The pane's turn at its shell's input, taken in call order. Fails like
  // resize_session (without the PTY case).
  [[nodiscard]] Result<InputTurn> input_turn(const std::string& pane_id);
  // input_turn() and one write, answered once the bytes are queued (see
  // pty::Pty::write).
  [[nodiscard]] Result<void> write_session(const std::string& pane_id,
                                           std::span<const std::uint8_t> data);

  // What the interface has parsed of the pane's output. Fails like
  // resize_session (without the PTY case).
  [[nodiscard]] Result<void> report_parsed(const std::string& pane_id, std::uint64_t parsed_total,
                                           std::uint32_t scrollback_rows);

  // Replaces the session's folder, killed ones included; unknown panes are
  // ignored.
  void set_cwd(const std::string& pane_id, std::string cwd);

  // Sessions of `workspace_id` (exact match), killed ones included.
  [[nodiscard]] std::vector<SessionListItem> list(const std::string& workspace_id);
  // Fails with the tombstone text for a killed pane.
  [[nodiscard]] Result<void> check_not_tombstoned(const std::string& pane_id);

  // The shell's pid while the session is alive and the shell unreaped.
  [[nodiscard]] std::optional<std::uint32_t> shell_pid(const std::string& pane_id);
  // (pane id, shell pid) of every such session.
  [[nodiscard]] std::vector<std::pair<std::string, std::uint32_t>> shell_pids();

  struct PaneShellInfo {
    std::string pane_id;
    std::uint32_t pid = 0;
    bool reaped = false;  // the shell is gone: its pid may name another process now
  };
  // Under one hold of the table's lock, for each id in order that the table
  // holds with a pid (killed panes too): its shell.
  [[nodiscard]] std::vector<PaneShellInfo> shells(const std::vector<std::string>& pane_ids);
  // Sets the pane's terminal to the size the table holds for it, which the
  // shell then redraws for. False for a pane without a live terminal.
  bool repeat_size(const std::string& pane_id);
  // Whether the pane's terminal hides what is typed (Pty::input_hidden);
  // true for a pane without one.
  [[nodiscard]] bool input_hidden(const std::string& pane_id);

 private:
  Session* find(const std::string& pane_id);
  // kill_session's work on the table; `ended` receives the freed terminal.
  Result<std::optional<std::int32_t>> end_session(const std::string& pane_id,
                                                  std::shared_ptr<pty::Pty>& ended);

  const std::filesystem::path history_dir_;
  const SessionOptions options_;
  runtime::FairMutex m_;
  std::unordered_map<std::string, Session> sessions_;
  std::unordered_set<std::string> tombstones_;
};

// A random UUID version 4 in lower-case hyphenated form.
[[nodiscard]] std::string new_pane_id();

// Text in the "Some(\"...\")" form of the fallback warning; "None" when empty.
[[nodiscard]] std::string debug_form(const std::optional<std::string>& text);

}  // namespace quorvane::app
