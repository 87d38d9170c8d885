// Piped children on Linux: a guard forked as the leader of a new process
// group, the program posix_spawnp'd into that group, pidfds to learn of the
// program's exit, killpg while the guard is unreaped.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "process/child.hpp"

extern char** environ;

namespace quorvane::process {
namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(describe_errno(errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return UniqueFd(static_cast<int>(fd));
  }
#else
  (void)pid;
#endif
  return UniqueFd();
}

// Keeps a failed write to a closed pipe from raising SIGPIPE: the signal is
// blocked on this thread for the write and a pending one is taken back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~SigpipeBlock() {
    if (!blocked_) return;
    if (!was_pending_) {
      const timespec zero{0, 0};
      while (::sigtimedwait(&pipe_, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_{}, old_{};
  bool was_pending_ = false;
  bool blocked_ = false;
};

// A pipe whose write end only this process holds, close-on-exec: it closes
// when the process ends, however it ends (a kill -9 included), or execs.
// Guards wait for that. The read end stays open for the next guard. A
// process forked from ours without an exec makes a pipe of its own, since
// the copy it inherited stays open in its parent.
struct EndPipe {
  int read = -1;
  int write = -1;
};
Result<EndPipe> end_pipe() {
  static std::mutex m;
  static EndPipe pipe;
  static pid_t owner = 0;
  std::lock_guard lk(m);
  const pid_t self = ::getpid();
  if (owner == self) return pipe;
  if (owner != 0) {
    ::close(pipe.read);
    ::close(pipe.write);
  }
  owner = 0;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(describe_errno(errno));
  pipe = {fds[0], fds[1]};
  owner = self;
  return pipe;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Forked, never exec'd: the leader of a new group that waits for the end of
// this process and then kills its group, so a server that ignores every
// polite signal does not outlive a program killed with SIGKILL. Being a
// member, it also keeps the group's id from being reused while it lives.
// Only async-signal-safe calls after the fork.
Result<pid_t> start_guard() {
  auto ends = end_pipe();
  if (!ends) return tl::unexpected(ends.error());
  rlimit files{};
  const int last_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                          : 1 << 16;
  const pid_t pid = ::fork();
  if (pid < 0) return fail(describe_errno(errno));
  if (pid == 0) {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);  // only SIGKILL ends it
    ::setpgid(0, 0);
    // Every other descriptor goes: copies of the program's would keep
    // other servers' input and the end pipe's write end open.
    const int keep = ends->read;
#ifdef SYS_close_range
    const bool ranged = (keep == 0 || ::syscall(SYS_close_range, 0u, keep - 1u, 0u) == 0) &&
                        ::syscall(SYS_close_range, keep + 1u, ~0u, 0u) == 0;
#else
    const bool ranged = false;
#endif
    if (!ranged)
      for (int fd = 0; fd < last_fd; ++fd)
        if (fd != keep) ::close(fd);
    for (char byte;;) {
      const ssize_t n = ::read(keep, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::kill(0, SIGKILL);
    ::_exit(0);
  }
  ::setpgid(pid, pid);  // also done by the guard: whichever runs first
  return pid;
}

}  // namespace

Result<std::size_t> read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(describe_errno(errno));
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  SigpipeBlock block;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(describe_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

PipedChild::PipedChild(pid_t pid, pid_t group, UniqueFd in, UniqueFd out, UniqueFd err,
                       UniqueFd pidfd)
    : pid_(pid),
      group_(group),
      stdin_(std::move(in)),
      stdout_(std::move(out)),
      stderr_(std::move(err)),
      pidfd_(std::move(pidfd)) {}

Result<std::shared_ptr<PipedChild>> PipedChild::spawn(const ChildSpec& spec) {
  if (spec.program.empty() || has_nul(spec.program)) return fail(describe_errno(EINVAL));
  for (const auto& a : spec.args)
    if (has_nul(a)) return fail("argument holds a NUL byte");
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  for (const auto& [name, value] : spec.env) {
    // Named here without the name itself: variables often carry keys.
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value))
      return fail("environment variable name is empty or holds '=' or NUL");
    env.insert_or_assign(name, value);
  }

  std::vector<std::string> env_storage;
  env_storage.reserve(env.size());
  for (const auto& [name, value] : env) env_storage.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto in = make_pipe();
  if (!in) return tl::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return tl::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return tl::unexpected(err.error());

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, in->first.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->second.get(), STDERR_FILENO);
  // Descriptors this process opened without close-on-exec stay ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  auto guard = start_guard();
  if (!guard) return tl::unexpected(guard.error());
  posix_spawnattr_setpgroup(&attr, *guard);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, spec.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::kill(*guard, SIGKILL);
    reap(*guard);
    return fail(describe_errno(rc));
  }

  UniqueFd pidfd = open_pidfd(pid);
  return std::shared_ptr<PipedChild>(new PipedChild(pid, *guard, std::move(in->second),
                                                    std::move(out->first), std::move(err->first),
                                                    std::move(pidfd)));
}

PipedChild::~PipedChild() {
  std::lock_guard lk(m_);
  end_group_locked();
  if (!reaped_) reap(pid_);
  reaped_ = true;
}

void PipedChild::end_group_locked() {
  if (guard_reaped_) return;
  ::killpg(group_, SIGKILL);
  reap(group_);
  guard_reaped_ = true;
}

UniqueFd PipedChild::take_stdin() {
  std::lock_guard lk(m_);
  return std::move(stdin_);
}
UniqueFd PipedChild::take_stdout() {
  std::lock_guard lk(m_);
  return std::move(stdout_);
}
UniqueFd PipedChild::take_stderr() {
  std::lock_guard lk(m_);
  return std::move(stderr_);
}

UniqueFd PipedChild::exit_watch() const {
  std::lock_guard lk(m_);
  if (!pidfd_.valid()) return UniqueFd();
  return UniqueFd(::fcntl(pidfd_.get(), F_DUPFD_CLOEXEC, 0));
}

bool PipedChild::reaped() const {
  std::lock_guard lk(m_);
  return reaped_;
}

bool PipedChild::wait_reaped_locked(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      reaped_ = true;
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd_.valid()) {
      pollfd p{pidfd_.get(), POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
}

Result<bool> PipedChild::kill_group(std::chrono::milliseconds limit) {
  std::lock_guard lk(m_);
  if (reaped_) return fail(describe_errno(ESRCH));
  if (::killpg(group_, SIGKILL) != 0 && errno != ESRCH) return fail(describe_errno(errno));
  const bool done = wait_reaped_locked(limit);
  if (done) end_group_locked();
  return done;
}

void PipedChild::reap_if_exited() {
  std::lock_guard lk(m_);
  if (reaped_) return;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
  if (info.si_pid != pid_) return;  // still running
  ::killpg(group_, SIGKILL);
  if (wait_reaped_locked(std::chrono::milliseconds(0))) end_group_locked();
}

}  // namespace quorvane::process
