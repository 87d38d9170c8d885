/*
 * Runs outside programs, git above all, and collects their output, errors and exit code. A git
 * command is put together as a list of arguments, turned into a call with options and environment
 * that suit its kind, and started directly, with no shell in between. The parent then feeds the
 * input and drains both outputs in one poll loop until they close, and reaps the child. A time
 * limit covers the loop and the reaping, and ends the child's whole process group.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "commands/git_checks.hpp"
#include "commands/git_runner.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/utf8.hpp"

extern char** environ;

namespace quorvane::commands {

// Only absolute folders are searched: in "bin::/usr/bin" the relative and the empty entry, which a
// shell would take from the current folder, are passed over. A name with a slash is refused, as it
// would bypass the search.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    const auto colon = search_path.find(':');
    const std::string_view folder = search_path.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st {};
      // The file type is tested too, because a folder with its search bit set also passes the X_OK
      // check.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

namespace {

std::string system_text(int code) { return std::strerror(code); }

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> overrides;
  // Keyed by name, so a later entry for the same variable replaces an earlier one. The prompt
  // setting below is added last and wins over the caller's, keeping git from waiting at a
  // terminal.
  for (const auto& kv : extra) overrides[kv.substr(0, kv.find('='))] = kv;
  overrides["GIT_TERMINAL_PROMPT"] = "GIT_TERMINAL_PROMPT=0";
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Inherited variables that are overridden are left out rather than repeated, since which of
    // two entries a program reads is up to it.
    if (overrides.count(std::string(entry.substr(0, entry.find('='))))) continue;
    env.emplace_back(entry);
  }
  for (auto& [name, kv] : overrides) env.push_back(kv);
  return env;
}

// Ties both spawn objects to the scope, so that every return from run_program after this point
// releases them.
struct SpawnAttrs {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnAttrs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<ProgramOutcome> run_program(const ProgramCall& call) { return run_program(call, ProgramLimits{}); }

// An error means the program could not be started or followed, or ran out of time. A non-zero exit
// is still an outcome, and so is input the child did not take, reported in input_error.
Result<ProgramOutcome> run_program(const ProgramCall& call, const ProgramLimits& limits) {
  // Arguments travel as C strings, so a NUL would silently cut one short.
  for (const auto& a : call.args)
    if (a.find('\0') != std::string::npos) return fail("argument holds a NUL byte");
  const char* path_var = std::getenv("PATH");
  const auto program = find_program(call.program, path_var != nullptr ? path_var : "");
  if (!program) return fail(system_text(ENOENT));

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps a child started by another thread from inheriting these ends; a stray copy
  // of a write end would hold back the end of output.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(system_text(errno));
  runtime::UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(system_text(errno));
  runtime::UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
  // A socket rather than a pipe for the input: a child that exits early
  // gives EPIPE through send(MSG_NOSIGNAL) instead of killing us by SIGPIPE.
  runtime::UniqueFd in_parent, in_child;
  if (call.input) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return fail(system_text(errno));
    in_parent.reset(sv[0]);
    in_child.reset(sv[1]);
    ::shutdown(in_child.get(), SHUT_WR);
  }

  SpawnAttrs s;
  if (call.input)
    posix_spawn_file_actions_adddup2(&s.actions, in_child.get(), STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&s.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 leaves the copy without the close-on-exec flag, so 1 and 2 stay open in the child.
  posix_spawn_file_actions_adddup2(&s.actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&s.actions, err_write.get(), STDERR_FILENO);
  // Must follow the dup2 actions, whose sources are among the descriptors closed here.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (!call.cwd.empty()) posix_spawn_file_actions_addchdir_np(&s.actions, call.cwd.c_str());
  // Blocked and ignored signals survive an exec, so the child is given an empty mask and the
  // default handling of these four, whatever this process has set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Filled completely before pointers into it are taken, because a growing vector may move its
  // strings. The child sees the bare name as argv[0], while the path found above is what gets
  // started.
  std::vector<std::string> argv_text;
  argv_text.push_back(call.program);
  argv_text.insert(argv_text.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_text = child_environment(call.env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program->c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  // posix_spawn returns its error code instead of setting errno.
  if (spawned != 0) return fail(system_text(spawned));
  // The parent's copies of the child's ends have to go, or the reads below would never see the end
  // of output.
  out_write.reset();
  err_write.reset();
  in_child.reset();

  ProgramOutcome outcome;
  std::string& write_error = outcome.input_error;
  std::string poll_error;
  std::size_t written = 0;
  const std::string empty;
  const std::string& input = call.input ? *call.input : empty;
  // With nothing to send, closing at once is what tells the child that its input has ended.
  if (call.input && input.empty()) in_parent.reset();
  char buffer[65536];
  using Clock = std::chrono::steady_clock;
  // A time point and a flag rather than an optional one: GCC 12 at -O2
  // falsely warned that the optional's value could be read unset.
  const bool timed = limits.limit.has_value();
  const auto deadline = timed ? Clock::now() + *limits.limit : Clock::time_point::max();
  // In poll's terms: -1 waits without limit. Part of a millisecond is cut off, so 0.9 ms left
  // gives 0, which callers treat as expired.
  auto remaining_ms = [&]() -> int {
    if (!timed) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
  };
  // The child leads its own session, so its group holds everything it started.
  auto kill_and_reap = [&] {
    ::kill(-pid, SIGKILL);
    // SIGKILL cannot be caught, so a plain wait is enough here; it keeps the child from staying
    // behind as a zombie. Output gathered so far is dropped.
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return fail(std::string(kTimedOutText));
  };
  // Input and both outputs are served together: writing all the input first could block for good
  // against a child that is itself stuck on a full output pipe. Unsent input alone does not keep
  // the loop going.
  while (out_read.get() >= 0 || err_read.get() >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_read.get() >= 0) fds[n++] = {out_read.get(), POLLIN, 0};
    if (err_read.get() >= 0) fds[n++] = {err_read.get(), POLLIN, 0};
    if (in_parent.get() >= 0) fds[n++] = {in_parent.get(), POLLOUT, 0};
    const int wait_ms = remaining_ms();
    if (wait_ms == 0) return kill_and_reap();
    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Kept for later, so that the child is still reaped before the error is returned.
      poll_error = system_text(errno);
      break;
    }
    if (ready == 0) continue;  // the deadline check above ends it
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up or error shows here as well; the read or send below then returns the result that
      // closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_parent.get()) {
        const ssize_t sent = ::send(in_parent.get(), input.data() + written, input.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
          write_error = system_text(errno);
          in_parent.reset();
        } else if (sent > 0) {
          written += static_cast<std::size_t>(sent);
          if (written == input.size()) in_parent.reset();  // end of input
        }
        continue;
      }
      runtime::UniqueFd& source = fds[i].fd == out_read.get() ? out_read : err_read;
      std::string& sink = fds[i].fd == out_read.get() ? outcome.out : outcome.err;
      const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
      if (got > 0) {
        auto keep = static_cast<std::size_t>(got);
        // Output past the limit is read but thrown away, so the child never blocks on it: with a
        // limit of 100 and 90 bytes held, a read of 30 keeps 10. Zero means no limit, and it
        // applies to each stream on its own.
        if (limits.max_output != 0)
          keep = sink.size() >= limits.max_output ? 0 : std::min(keep, limits.max_output - sink.size());
        sink.append(buffer, keep);
      }
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        source.reset();
    }
  }
  // A child may close its outputs and still read its input; without this end of input the wait
  // below could last forever.
  in_parent.reset();
  int status = 0;
  if (timed) {
    // Output closed early does not mean the child has ended.
    while (true) {
      // waitpid takes no time limit, so it is asked without blocking, with a 2 ms pause between
      // tries.
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (r < 0 && errno != EINTR) return fail(system_text(errno));
      if (remaining_ms() == 0) return kill_and_reap();
      ::usleep(2000);
    }
  } else {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fail(system_text(errno));
    }
  }
  if (!poll_error.empty()) return fail(poll_error);
  // The shell's convention for a child ended by a signal: SIGKILL, 9, gives 137.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

GitArgv& GitArgv::word(std::string_view fixed) {
  args_.emplace_back(fixed);
  return *this;
}

// Adds its text just as word does; the name tells the reader that it comes from the user. No
// end-of-options mark goes in front, unlike in refs and operands.
GitArgv& GitArgv::value(std::string_view user_value) {
  args_.emplace_back(user_value);
  return *this;
}

// After the mark git no longer reads a name such as "-f" as an option. The mark is added by each
// call, so pass all names at once.
GitArgv& GitArgv::refs(std::initializer_list<std::string_view> names) {
  args_.emplace_back("--end-of-options");
  for (auto n : names) args_.emplace_back(n);
  return *this;
}

// Like operands, but also makes call() add the option that turns off pattern matching in paths.
GitArgv& GitArgv::paths(std::initializer_list<std::string_view> paths) {
  literal_paths_ = true;
  return operands(paths);
}

GitArgv& GitArgv::operands(std::initializer_list<std::string_view> values) {
  args_.emplace_back("--");
  for (auto v : values) args_.emplace_back(v);
  return *this;
}

// git's own options must stand before the subcommand, so the collected arguments go in last.
ProgramCall GitArgv::call(std::string cwd) const {
  ProgramCall call;
  call.program = "git";
  call.cwd = std::move(cwd);
  // A file name such as "photo[1].png" or ":memo" names that file alone, not
  // what it would match as a pattern. Only where paths go in: the option
  // reaches hooks through the environment, and theirs are their own.
  if (literal_paths_) call.args.emplace_back("--literal-pathspecs");
  // The repository's configuration must not start a program of its own
  // just because git looked at the working tree.
  call.args.insert(call.args.end(), {"-c", "core.fsmonitor=false"});
  switch (kind_) {
    case Kind::kWrite:
      break;
    case Kind::kBackground:
      // Nor when the user merely looks at it: a signed commit would run the
      // repository's gpg.program.
      call.args.insert(call.args.end(), {"-c", "log.showSignature=false"});
      // Lets git skip locks it can do without, such as the one for refreshing the index during a
      // status, so a background read does not get in the way of a command the user runs.
      call.env.emplace_back("GIT_OPTIONAL_LOCKS=0");
      break;
    case Kind::kRemote:
      // An ext:: remote address names a command for git to run as its transport; this refuses it.
      call.args.insert(call.args.end(), {"-c", "protocol.ext.allow=never"});
      break;
  }
  call.args.insert(call.args.end(), args_.begin(), args_.end());
  return call;
}

Result<std::string> run_git(std::string_view repo_path, const GitArgv& argv) {
  if (auto ok = validate_repo_path(repo_path); !ok) return tl::unexpected(ok.error());
  auto outcome = run_program(argv.call(std::string(repo_path)));
  if (!outcome) return fail("Failed to run git: " + outcome.error().text);
  if (outcome->exit_code == 0) return runtime::lossy_utf8(outcome->out);
  // Some refusals, such as commit's "nothing to commit", are printed to standard output, so that
  // is used when the error stream is empty.
  return fail(runtime::lossy_utf8(outcome->err.empty() ? outcome->out : outcome->err));
}

}  // namespace quorvane::commands
