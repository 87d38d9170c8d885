#pragma once
// Child programs with piped standard streams, started without a shell in a
// process group of their own, so that ending one ends everything it started.
//
// The group's leader is a guard: a small process forked from ours that does
// nothing but wait for this process to end (normally, by exec, or killed
// with SIGKILL) and then kills the group, so no child outlives the program.
// A group is only ever signalled while its guard is unreaped: the guard's
// pid, which names the group, cannot have been given to another process yet.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/unique_fd.hpp"

namespace quorvane::process {

using runtime::describe_errno;
using runtime::UniqueFd;

// One read, retried on EINTR; 0 at end of file. Fails with the errno text.
[[nodiscard]] Result<std::size_t> read_some(int fd, std::span<char> buffer);
// Writes every byte, retried on EINTR and partial writes. A closed reading
// end fails with EPIPE's text; it never raises SIGPIPE in this process.
[[nodiscard]] Result<void> write_all(int fd, std::string_view bytes);

struct ChildSpec {
  std::string program;  // looked up on PATH unless it holds a '/'
  std::vector<std::string> args;
  // Set over this process's environment, replacing inherited values.
  std::vector<std::pair<std::string, std::string>> env;
};

class PipedChild {
 public:
  // Starts `spec` with three new pipes on its standard streams, the folder
  // and environment of this process (with `spec.env` over it), default
  // signal handling and no other inherited descriptor. Fails with the
  // platform's text ("No such file or directory (os error 2)").
  [[nodiscard]] static Result<std::shared_ptr<PipedChild>> spawn(const ChildSpec& spec);

  // Ends the group and reaps the program and its guard, waiting as long as
  // it takes.
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Each stream once; later calls give an invalid descriptor.
  [[nodiscard]] UniqueFd take_stdin();
  [[nodiscard]] UniqueFd take_stdout();
  [[nodiscard]] UniqueFd take_stderr();

  // A descriptor that becomes readable when the program has exited (a pidfd),
  // or an invalid one where the kernel has none. The caller owns it.
  [[nodiscard]] UniqueFd exit_watch() const;

  // SIGKILL to the whole group, then waits up to `limit` for the program.
  // True once it (and the guard) is reaped, false when the limit passed first; fails with
  // the platform's text when the group could not be signalled.
  [[nodiscard]] Result<bool> kill_group(std::chrono::milliseconds limit);

  // For a program that has exited (exit_watch() fired, or its output ended):
  // ends what it left in its group and reaps it. Does nothing while it runs.
  void reap_if_exited();

  // True once the program has been reaped.
  [[nodiscard]] bool reaped() const;

 private:
  PipedChild(pid_t pid, pid_t group, UniqueFd in, UniqueFd out, UniqueFd err, UniqueFd pidfd);
  bool wait_reaped_locked(std::chrono::milliseconds limit);
  // Kills the group and reaps the guard, once.
  void end_group_locked();

  const pid_t pid_;
  const pid_t group_;  // the guard's pid
  mutable std::mutex m_;
  UniqueFd stdin_, stdout_, stderr_;
  UniqueFd pidfd_;
  bool reaped_ = false;
  bool guard_reaped_ = false;
};

}  // namespace quorvane::process
