/*
 * Wraps the POSIX terminal, descriptor and child-process calls so that a failure comes back as a
 * value holding the call's name and its errno. Waits, reads and writes interrupted by a signal are
 * retried rather than reported. Descriptors created here are close-on-exec, so a program started
 * later does not inherit them by accident. Functions that take a plain int use the descriptor
 * without closing it.
 */
#include "sys.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvane::pty::sys {
namespace {

// Reads errno at once, so it must directly follow the failing call.
tl::unexpected<SysError> failure(const char* call) { return tl::unexpected(SysError{call, errno}); }

}  // namespace

std::string SysError::message() const {
  return std::string(call) + ": " + runtime::describe_errno(code);
}

SysResult<PtyPair> open_pty() {
  PtyPair pair;
  pair.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master.valid()) return failure("posix_openpt");
  if (::grantpt(pair.master.get()) != 0) return failure("grantpt");
  // The slave cannot be opened until the master is unlocked, so this comes before the open below.
  // O_NOCTTY on both opens keeps the terminal from becoming the caller's controlling terminal.
  if (::unlockpt(pair.master.get()) != 0) return failure("unlockpt");
  char name[128];
  if (::ptsname_r(pair.master.get(), name, sizeof name) != 0) return failure("ptsname_r");
  pair.slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave.valid()) return failure("open");
  pair.slave_path = name;
  return pair;
}

// When the size really changes, the kernel sends SIGWINCH to the terminal's foreground process
// group.
SysResult<void> set_window_size(int fd, std::uint16_t cols, std::uint16_t rows) {
  winsize size{};
  size.ws_col = cols;
  size.ws_row = rows;
  while (::ioctl(fd, TIOCSWINSZ, &size) != 0) {
    if (errno != EINTR) return failure("ioctl(TIOCSWINSZ)");
  }
  return {};
}

SysResult<bool> input_hidden(int fd) {
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) return failure("tcgetattr");
  // Echo off with line mode still on is the pattern of a password prompt. Full-screen programs
  // usually switch both off, so they do not count.
  return (attributes.c_lflag & ECHO) == 0 && (attributes.c_lflag & ICANON) != 0;
}

// The copy shares file status flags with the original, so set_nonblocking on one affects both.
SysResult<UniqueFd> dup_cloexec(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return failure("fcntl(F_DUPFD_CLOEXEC)");
  return copy;
}

SysResult<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failure("pipe2");
  // The read end comes first, the write end second.
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

SysResult<std::size_t> read(int fd, std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Zero means end of input, or an empty buffer. On a non-blocking descriptor, having no data
    // yet is returned as a failure.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return failure("read");
  }
}

SysResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("write");
    }
    // A write may take only part: if 4 of 10 bytes go out, the next round sends the remaining 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

SysResult<std::size_t> write_some(int fd, std::span<const std::uint8_t> bytes) {
  for (;;) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A full non-blocking descriptor gives 0 instead of an error; the caller keeps whatever was
    // not accepted and tries again later.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return failure("write");
  }
}

SysResult<void> set_nonblocking(int fd) {
  // The current flags are read first so that adding O_NONBLOCK leaves the others set.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return failure("fcntl(O_NONBLOCK)");
  return {};
}

SysResult<void> wait_readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  // Waits without a time limit. A hangup or error condition also ends the wait, and the next read
  // shows which it was.
  while (::poll(&pfd, 1, -1) < 0) {
    if (errno != EINTR) return failure("poll");
  }
  return {};
}

SysResult<SignalKeys> signal_keys(int fd) {
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) return failure("tcgetattr");
  SignalKeys out;
  out.enabled = (attributes.c_lflag & ISIG) != 0;
  const int slots[3] = {VINTR, VQUIT, VSUSP};
  for (int i = 0; i < 3; ++i) {
    const cc_t key = attributes.c_cc[slots[i]];
    // A disabled key is reported as 0. With the usual Ctrl-C setting, keys[0] is 3.
    out.keys[i] = key == _POSIX_VDISABLE ? 0 : key;
  }
  return out;
}

SysResult<void> discard_input(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return failure("open");
  // On the terminal's own side this empties the line discipline and the
  // buffer in front of it; on the master it would drop the output instead.
  if (::tcflush(fd.get(), TCIFLUSH) != 0) return failure("tcflush");
  return {};
}

// Returns the raw wait status, to be decoded with WIFEXITED and its relatives. Once this succeeds
// the system may reuse the pid, so it must not be signalled or waited for again.
SysResult<int> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failure("waitpid");
  }
  return status;
}

SysResult<std::optional<int>> try_reap(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return std::optional<int>(status);
    // The child is still running; an empty optional is not an error.
    if (got == 0) return std::optional<int>();
    if (errno != EINTR) return failure("waitpid");
  }
}

SysResult<void> wait_exited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its pid stays reserved and a later reap or try_reap
  // still collects the status.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return failure("waitid");
  }
  return {};
}

}  // namespace quorvane::pty::sys
