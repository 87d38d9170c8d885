#pragma once
// The one layer over the system calls this library makes: retries on EINTR,
// names the failing call in its error, and owns descriptors. Nothing above
// it reads errno.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <utility>

#include "runtime/unique_fd.hpp"

namespace quorvane::pty::sys {

struct SysError {
  const char* call = "";
  int code = 0;
  // "call: Description (os error N)"
  [[nodiscard]] std::string message() const;
};

template <class T>
using SysResult = tl::expected<T, SysError>;

using runtime::UniqueFd;

// A new pseudo-terminal, both sides close-on-exec; the other side is opened
// without becoming this process's controlling terminal.
struct PtyPair {
  UniqueFd master;
  UniqueFd slave;
  std::string slave_path;
};
[[nodiscard]] SysResult<PtyPair> open_pty();

[[nodiscard]] SysResult<void> set_window_size(int fd, std::uint16_t cols, std::uint16_t rows);
// ECHO off and ICANON on: the terminal hides what is typed (a password prompt).
[[nodiscard]] SysResult<bool> input_hidden(int fd);
[[nodiscard]] SysResult<UniqueFd> dup_cloexec(int fd);
[[nodiscard]] SysResult<std::pair<UniqueFd, UniqueFd>> make_pipe();

// One read; 0 at end of file.
[[nodiscard]] SysResult<std::size_t> read(int fd, std::span<std::uint8_t> buffer);
// Writes every byte, looping over partial writes.
[[nodiscard]] SysResult<void> write_all(int fd, std::span<const std::uint8_t> bytes);
// One write to a non-blocking descriptor: the bytes taken, 0 when it has no
// room now.
[[nodiscard]] SysResult<std::size_t> write_some(int fd, std::span<const std::uint8_t> bytes);
[[nodiscard]] SysResult<void> set_nonblocking(int fd);
// Blocks until `fd` is readable or has hung up.
[[nodiscard]] SysResult<void> wait_readable(int fd);
// The terminal's signal keys (interrupt, quit, suspend) while its line
// discipline acts on them; none while it passes them on as bytes.
struct SignalKeys {
  bool enabled = false;
  std::uint8_t keys[3] = {0, 0, 0};  // 0: that key is switched off
};
[[nodiscard]] SysResult<SignalKeys> signal_keys(int fd);
// Discards the input that the terminal named by `path` holds unread.
[[nodiscard]] SysResult<void> discard_input(const std::string& path);

// waitpid(pid, 0): the raw status once the child has been reaped.
[[nodiscard]] SysResult<int> reap(pid_t pid);
// waitpid(pid, WNOHANG): the raw status when the child has exited.
[[nodiscard]] SysResult<std::optional<int>> try_reap(pid_t pid);
// Blocks until the child has exited, leaving it unreaped.
[[nodiscard]] SysResult<void> wait_exited(pid_t pid);

}  // namespace quorvane::pty::sys
