// Pseudo-terminals on Linux: posix_openpt, fork, setsid, TIOCSCTTY, execve.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "input_queue.hpp"
#include "process_tree.hpp"
#include "pty/pty.hpp"
#include "pty/shell.hpp"
#include "runtime/private_dir.hpp"
#include "sys.hpp"

extern char** environ;

namespace quorvane::pty {
namespace {

constexpr std::string_view kTerm = "xterm-256color";
// Descriptors above this are swept in the child only where close_range is
// missing; the sweep covers the soft limit up to this many.
constexpr long kMaxSweptFds = 65536;

tl::unexpected<PtyError> spawn_error(std::string text) {
  return tl::unexpected(PtyError{PtyError::Kind::kSpawn, std::move(text)});
}

std::string make_term_id() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return "term-" + std::to_string(ns < 0 ? 0 : ns);
}

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 0;
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A program named without a folder, looked up in the absolute elements of
// the command's own search path, in order.
std::optional<std::string> find_program(const std::string& name, std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t stop = path.find(':', start);
    if (stop == std::string_view::npos) stop = path.size();
    const std::string_view folder = path.substr(start, stop - start);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate.push_back('/');
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    start = stop + 1;
  }
  return std::nullopt;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) out.push_back(c);
  }
  return out;
}

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are allowed in a threaded process.
struct ChildPlan {
  std::string program;
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<std::string> folders;  // tried in order
  long sweep_limit = 1024;
};

[[noreturn]] void run_child(const ChildPlan& plan, int slave, int error_pipe) {
  // Dispositions and the mask survive exec; the shell must start clean.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  auto fail = [&](int code) {
    // Nothing more can be done if the report cannot be written.
    if (::write(error_pipe, &code, sizeof code) < 0) ::_exit(127);
    ::_exit(127);
  };
  if (::setsid() < 0) fail(errno);
  if (::ioctl(slave, TIOCSCTTY, 0) != 0) fail(errno);
  // Keep the terminal above the standard streams while they are replaced.
  if (slave < 3) {
    slave = ::fcntl(slave, F_DUPFD, 3);
    if (slave < 0) fail(errno);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(slave, fd) < 0) fail(errno);
  }
  ::close(slave);
  // Descriptors opened elsewhere without close-on-exec must not reach the
  // shell either.
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
  {
    for (long fd = 3; fd < plan.sweep_limit; ++fd) {
      if (fd != error_pipe) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
  }
  for (const std::string& folder : plan.folders) {
    if (::chdir(folder.c_str()) == 0) break;
  }
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  fail(errno);
  ::_exit(127);
}

class LinuxPtyReader final : public PtyReader {
 public:
  LinuxPtyReader(sys::UniqueFd fd, std::string pending)
      : fd_(std::move(fd)), pending_(std::move(pending)) {}

  PtyResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return 0;
    if (pending_pos_ < pending_.size()) {
      const std::size_t n = std::min(buffer.size(), pending_.size() - pending_pos_);
      std::memcpy(buffer.data(), pending_.data() + pending_pos_, n);
      pending_pos_ += n;
      return n;
    }
    for (;;) {
      auto n = sys::read(fd_.get(), buffer);
      if (n) return *n + more(buffer.subspan(*n));
      // Linux answers EIO once no process holds the terminal's other side.
      if (n.error().code == EIO) return 0;
      // The master is non-blocking for the input's sake.
      if (n.error().code == EAGAIN || n.error().code == EWOULDBLOCK) {
        if (auto ready = sys::wait_readable(fd_.get()); !ready)
          return tl::unexpected(
              PtyError{PtyError::Kind::kIo, runtime::describe_errno(ready.error().code)});
        continue;
      }
      return tl::unexpected(PtyError{PtyError::Kind::kIo, runtime::describe_errno(n.error().code)});
    }
  }

 private:
  // What is there already, without waiting: during a flood the terminal
  // hands over a few KiB a read, and each read handed on costs the
  // threads after it a wake-up. An error is left for the next read.
  std::size_t more(std::span<std::uint8_t> rest) {
    std::size_t total = 0;
    while (!rest.empty()) {
      auto n = sys::read(fd_.get(), rest);
      if (!n || *n == 0) break;
      total += *n;
      rest = rest.subspan(*n);
    }
    return total;
  }

  sys::UniqueFd fd_;
  std::string pending_;
  std::size_t pending_pos_ = 0;
};

class LinuxPty final : public Pty {
 public:
  LinuxPty(sys::UniqueFd master, pid_t pid, std::unique_ptr<PtyReader> reader,
           std::shared_ptr<InputQueue> input)
      : term_id_(make_term_id()),
        master_(std::move(master)),
        pid_(pid),
        reader_(std::move(reader)),
        input_(std::move(input)) {}

  // A shell still running when its handle goes is ended and reaped, so no
  // process outlives the handle unnoticed and no zombie stays.
  ~LinuxPty() override {
    input_->end();
    std::lock_guard lock(child_mutex_);
    if (reaped_) return;
    (void)process_tree::kill_tree(pid_);
    if (auto status = sys::reap(pid_)) mark_reaped(*status);
  }

  const std::string& term_id() const override { return term_id_; }
  std::optional<std::uint32_t> process_id() const override {
    return static_cast<std::uint32_t>(pid_);
  }

  using Pty::write;
  PtyResult<void> write(std::span<const std::uint8_t> bytes, WriteDone done) override {
    if (auto keys = sys::signal_keys(master_.get()); keys && keys->enabled) {
      const auto is_key = [&](std::uint8_t b) {
        return b != 0 &&
               std::find(std::begin(keys->keys), std::end(keys->keys), b) != std::end(keys->keys);
      };
      const auto last = std::find_if(bytes.rbegin(), bytes.rend(), is_key);
      if (last != bytes.rend()) {
        std::lock_guard lock(write_mutex_);  // no write slips in between
        input_->drop_pending();
        return input_->push(bytes.subspan(static_cast<std::size_t>(bytes.rend() - last - 1)),
                            std::move(done));
      }
    }
    std::lock_guard lock(write_mutex_);
    return input_->push(bytes, std::move(done));
  }

  void end_input() override { input_->end(); }

  PtyResult<void> resize(PtySize size) override {
    std::lock_guard lock(resize_mutex_);
    if (auto done = sys::set_window_size(master_.get(), size.cols, size.rows); !done) {
      return tl::unexpected(PtyError{PtyError::Kind::kPty, done.error().message()});
    }
    return {};
  }

  bool input_hidden() const override {
    auto hidden = sys::input_hidden(master_.get());
    return !hidden || *hidden;
  }

  std::unique_ptr<PtyReader> take_reader() override {
    std::lock_guard lock(reader_mutex_);
    return std::move(reader_);
  }

  PtyResult<std::uint32_t> wait() override {
    // Wait without reaping, then reap under the lock that kill takes: the
    // pid stays ours until the very moment the status is collected.
    {
      std::lock_guard lock(child_mutex_);
      if (reaped_) return exit_code_;
    }
    auto exited = sys::wait_exited(pid_);
    std::lock_guard lock(child_mutex_);
    if (reaped_) return exit_code_;
    if (!exited) {
      return tl::unexpected(
          PtyError{PtyError::Kind::kIo, runtime::describe_errno(exited.error().code)});
    }
    auto status = sys::reap(pid_);
    if (!status) {
      return tl::unexpected(
          PtyError{PtyError::Kind::kIo, runtime::describe_errno(status.error().code)});
    }
    mark_reaped(*status);
    return exit_code_;
  }

  std::optional<std::uint32_t> try_wait() override {
    std::lock_guard lock(child_mutex_);
    if (reaped_) return exit_code_;
    auto status = sys::try_reap(pid_);
    if (!status || !*status) return std::nullopt;
    mark_reaped(**status);
    return exit_code_;
  }

  PtyResult<void> kill_process_tree() override {
    std::lock_guard lock(child_mutex_);
    if (reaped_) return {};
    if (auto done = process_tree::kill_tree(pid_); !done) {
      return tl::unexpected(
          PtyError{PtyError::Kind::kPty, "Failed to kill process tree: " + done.error()});
    }
    return {};
  }

 private:
  void mark_reaped(int status) {
    reaped_ = true;
    exit_code_ = exit_code_of(status);
  }

  const std::string term_id_;
  sys::UniqueFd master_;
  const pid_t pid_;
  std::mutex write_mutex_;
  std::mutex resize_mutex_;
  std::mutex reader_mutex_;
  std::unique_ptr<PtyReader> reader_;
  const std::shared_ptr<InputQueue> input_;
  std::mutex child_mutex_;
  bool reaped_ = false;
  std::uint32_t exit_code_ = 0;
};

PtyResult<ChildPlan> plan_child(const SpawnOptions& options) {
  if (options.shell.empty() || has_nul(options.shell)) {
    return spawn_error("Invalid shell program: " + printable(options.shell));
  }
  for (const auto& arg : options.args) {
    if (has_nul(arg)) return spawn_error("Invalid shell argument: " + printable(arg));
  }
  for (const auto& [name, value] : options.env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return spawn_error("Invalid environment variable name: " + printable(name));
    }
  }

  // Environment: ours, the terminal type the interface emulates, the
  // caller's variables, then the search path.
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  env.insert_or_assign("TERM", std::string(kTerm));
  for (const auto& [name, value] : options.env) env.insert_or_assign(name, value);
  const std::optional<std::string> home = home_folder();
  std::vector<std::string> args = options.args;
  if (args.empty()) {
    args = shell_integration_args(options.shell);
    const auto zdotdir = env.find("ZDOTDIR");
    const auto posix =
        home ? posix_shell_integration(options.shell, shell_integration_folder(*home),
                                       zdotdir == env.end() ? std::nullopt : std::optional(zdotdir->second))
             : std::nullopt;
    // Without its script the shell would lose the user's own start-up files.
    if (posix && is_regular_file(posix->script)) {
      args = posix->args;
      for (const auto& [name, value] : posix->env) env.insert_or_assign(name, value);
    }
  }
  if (home) {
    const std::string bin = quorvane_bin_folder(*home);
    // A folder that cannot be made stays in PATH all the same.
    (void)runtime::create_private_dirs(bin);
    const auto current = env.find("PATH");
    env.insert_or_assign("PATH",
                         shell_search_path(bin, current == env.end() ? "" : current->second));
  }

  ChildPlan plan;
  if (options.shell.find('/') != std::string::npos) {
    plan.program = options.shell;
  } else {
    const auto path = env.find("PATH");
    auto found = find_program(options.shell, path == env.end() ? "" : path->second);
    if (!found) {
      return spawn_error("Unable to find program `" + printable(options.shell) +
                         "`: " + runtime::describe_errno(ENOENT));
    }
    plan.program = *found;
  }

  plan.argv_storage.push_back(options.shell);
  for (auto& arg : args) plan.argv_storage.push_back(std::move(arg));
  for (const auto& [name, value] : env) plan.env_storage.push_back(name + "=" + value);
  for (auto& s : plan.argv_storage) plan.argv.push_back(s.data());
  plan.argv.push_back(nullptr);
  for (auto& s : plan.env_storage) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);

  if (options.cwd && !has_nul(*options.cwd) && is_directory(*options.cwd)) {
    plan.folders.push_back(*options.cwd);
  }
  if (home && is_directory(*home)) plan.folders.push_back(*home);

  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    plan.sweep_limit = std::min<long>(static_cast<long>(limit.rlim_cur), kMaxSweptFds);
  }
  return plan;
}

}  // namespace

std::string PtyError::message() const {
  switch (kind) {
    case Kind::kSpawn:
      return "PTY spawn failed: " + text;
    case Kind::kIo:
      return "IO error: " + text;
    case Kind::kPty:
      return "PTY error: " + text;
    case Kind::kNoPid:
      return "No PID available for process";
  }
  return text;
}

PtyResult<std::unique_ptr<Pty>> spawn_pty(const SpawnOptions& options) {
  auto plan = plan_child(options);
  if (!plan) return tl::unexpected(plan.error());

  auto pty = sys::open_pty();
  if (!pty) return spawn_error(pty.error().message());
  if (auto sized = sys::set_window_size(pty->master.get(), options.size.cols, options.size.rows);
      !sized) {
    return spawn_error(sized.error().message());
  }
  auto reader_fd = sys::dup_cloexec(pty->master.get());
  if (!reader_fd) return spawn_error(reader_fd.error().message());
  auto input_fd = sys::dup_cloexec(pty->master.get());
  if (!input_fd) return spawn_error(input_fd.error().message());
  // Shared by every copy of the master: reads wait in poll instead.
  if (auto nb = sys::set_nonblocking(input_fd->get()); !nb)
    return spawn_error(nb.error().message());
  auto error_pipe = sys::make_pipe();
  if (!error_pipe) return spawn_error(error_pipe.error().message());

  const pid_t pid = ::fork();
  if (pid < 0) return spawn_error(sys::SysError{"fork", errno}.message());
  if (pid == 0) run_child(*plan, pty->slave.get(), error_pipe->second.get());

  // Only the child keeps the terminal's other side, so that its exit ends
  // the output.
  pty->slave.reset();
  error_pipe->second.reset();
  int child_errno = 0;
  std::array<std::uint8_t, sizeof(int)> report{};
  auto got = sys::read(error_pipe->first.get(), report);
  if (got && *got == sizeof(int)) std::memcpy(&child_errno, report.data(), sizeof(int));
  if (!got || *got != 0) {
    (void)sys::reap(pid);
    if (!got) return spawn_error(got.error().message());
    return spawn_error("execve `" + printable(plan->program) +
                       "`: " + runtime::describe_errno(child_errno));
  }

  std::string title;
  if (options.report_title) title = "\x1b]0;" + printable(plan->program) + "\x07";
  auto reader = std::make_unique<LinuxPtyReader>(std::move(*reader_fd), std::move(title));
  auto input = std::make_shared<InputQueue>(std::move(*input_fd), std::move(pty->slave_path));
  return std::unique_ptr<Pty>(
      std::make_unique<LinuxPty>(std::move(pty->master), pid, std::move(reader), std::move(input)));
}

}  // namespace quorvane::pty
