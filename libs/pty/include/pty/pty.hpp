#pragma once
// A shell running on a pseudo-terminal.
//
// spawn_pty() starts a program as the session leader of a new
// pseudo-terminal, with that terminal as its controlling terminal and as its
// standard streams. The handle offers what a terminal session does with its
// shell: write input, resize, learn whether input is echoed, wait for the
// exit, kill the process tree; and one output reader that the session's
// reader thread takes out.
//
// Rules kept here:
// - Every descriptor this layer opens is close-on-exec; the child keeps only
//   its standard streams.
// - The end of the output is a read of 0 bytes (the EIO a pseudo-terminal
//   gives once no process holds its other side).
// - A child ended by a signal reports 128 + the signal number.
// - The child is signalled only while it is unreaped, so a pid the system
//   has handed to another process is never signalled.
// - A failed spawn leaves no process and no descriptor behind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::pty {

struct PtyError {
  enum class Kind {
    kSpawn,  // "PTY spawn failed: " + text
    kIo,     // "IO error: " + text
    kPty,    // "PTY error: " + text
    kNoPid,  // "No PID available for process"
  };
  Kind kind = Kind::kPty;
  std::string text;

  [[nodiscard]] std::string message() const;
  [[nodiscard]] Error to_error() const { return Error(message()); }
  friend bool operator==(const PtyError&, const PtyError&) = default;
};

template <class T>
using PtyResult = tl::expected<T, PtyError>;

// The text of the kIo error that writes get once the input has ended.
inline constexpr std::string_view kInputEnded = "the session's input has ended";

// Pending input beyond which a write is answered only as the terminal takes
// more: a program that reads nothing holds at most this much of it.
inline constexpr std::size_t kQueuedInputBytes = 1024 * 1024;

struct PtySize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  friend bool operator==(const PtySize&, const PtySize&) = default;
};

// The output side of a terminal, owned by one reader thread.
class PtyReader {
 public:
  virtual ~PtyReader() = default;
  // Blocks until output is there; returns the number of bytes put at the
  // start of `buffer`, 0 at the end of the output, or kIo.
  [[nodiscard]] virtual PtyResult<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

// A running shell. write(), resize() and wait() take independent locks, so
// none of them waits for another; all may be called from any thread.
class Pty {
 public:
  virtual ~Pty() = default;

  // "term-" and the nanoseconds since the Unix epoch at the spawn.
  [[nodiscard]] virtual const std::string& term_id() const = 0;
  // The shell's process id; absent when the platform reports none.
  [[nodiscard]] virtual std::optional<std::uint32_t> process_id() const = 0;

  // How a write ends; called once, on any thread, perhaps before write()
  // returns.
  using WriteDone = std::function<void(PtyResult<void>)>;
  // Queues `bytes` for the shell's input and returns at once: they reach
  // the terminal as it takes them, in the order of the calls, however long
  // its program leaves them unread. `done` (may be null) follows with
  // success once no more than kQueuedInputBytes of pending input are ahead
  // of the write's end - at once, unless that much is already waiting - or
  // with kIo when the input ends first. Zero bytes succeed and send nothing.
  //
  // A write holding a signal key (interrupt, quit, suspend) while the
  // terminal acts on them stops what was sent before: the pending input,
  // here and in the terminal, is dropped (its writes succeed), and the key
  // goes in at once, so the foreground program gets its signal even while a
  // paste waits. What came before the key in the same write is dropped too.
  //
  // Fails with kIo without calling `done` when the input has ended.
  [[nodiscard]] virtual PtyResult<void> write(std::span<const std::uint8_t> bytes,
                                              WriteDone done) = 0;
  [[nodiscard]] PtyResult<void> write(std::span<const std::uint8_t> bytes) {
    return write(bytes, nullptr);
  }
  // Ends the input: pending writes fail with kIo, and so does every later
  // one. Kept on its own so that a killed session's writers are told now,
  // while the shell's output may still drain.
  virtual void end_input() = 0;
  // Sets the terminal's size (pixel sizes 0); the shell gets SIGWINCH when
  // it changes. Fails with kPty.
  [[nodiscard]] virtual PtyResult<void> resize(PtySize size) = 0;
  // Whether what is typed now is hidden: the line discipline collects whole
  // lines without echoing them (ECHO off, ICANON on: getpass, sudo, read -s).
  // A line editor's raw mode (ECHO and ICANON off) is not hidden: it echoes
  // by itself. Answers true when it cannot tell, so that a caller keeping
  // typed secrets out of records errs on the safe side.
  [[nodiscard]] virtual bool input_hidden() const = 0;

  // The output reader; the first call hands it out, later calls return
  // nullptr. The reader stays usable after the handle is gone.
  [[nodiscard]] virtual std::unique_ptr<PtyReader> take_reader() = 0;

  // Blocks until the shell has exited and returns its exit code (128 +
  // signal when a signal ended it). Later calls return the same code.
  // Fails with kIo.
  [[nodiscard]] virtual PtyResult<std::uint32_t> wait() = 0;
  // The exit code when the shell has exited, without blocking.
  [[nodiscard]] virtual std::optional<std::uint32_t> try_wait() = 0;

  // Ends the shell and every process descended from it or started in its
  // session. Does nothing once the shell has been reaped. Fails with kPty
  // ("Failed to kill process tree: " + cause) when the shell could not be
  // signalled.
  [[nodiscard]] virtual PtyResult<void> kill_process_tree() = 0;
};

struct SpawnOptions {
  std::string shell;  // a path, or a name looked up in the search path
  // The shell's own arguments. With none, it gets the integration that
  // makes it report its folder and commands; with some, it runs as given.
  std::vector<std::string> args;
  PtySize size;
  // Working folder; used when it names an existing directory, else the home
  // folder when that is one, else this process's current folder.
  std::optional<std::string> cwd;
  // Variables set on top of this process's environment (names compare
  // exactly, as on every POSIX system).
  std::map<std::string, std::string> env;
  // Emit a window-title report (OSC 0 with the program's path) at the start
  // of the output once the program runs, as the Windows pseudo-console does;
  // the session pipeline takes it as the sign that the shell is ready.
  bool report_title = true;
};

// Starts `options.shell` on a new pseudo-terminal: with `options.args` when
// there are some; else with the arguments of shell_integration_args(), or
// for bash, zsh and fish with posix_shell_integration() over
// ~/.quorvane/shell-integration when its script is there. The shell's
// environment is this process's, with TERM=xterm-256color, then
// `options.env`, then the integration's variables, then PATH led by
// ~/.quorvane/bin (created when missing) with no empty element. Fails with
// kSpawn; nothing is left behind then.
[[nodiscard]] PtyResult<std::unique_ptr<Pty>> spawn_pty(const SpawnOptions& options);

}  // namespace quorvane::pty
