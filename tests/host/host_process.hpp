#pragma once
// Runs quorvane-host as a child process with pipes on its standard streams,
// for tests that drive the program as the interface would.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "test_env.hpp"

namespace quorvane::testing {

// Whether another user can run `program`: the file and every folder above it
// must let others through (a checkout in a 0700 temporary folder does not).
inline bool runnable_by_others(const std::filesystem::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  for (auto dir = std::filesystem::absolute(program).parent_path();; dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (dir == dir.root_path()) return true;
  }
}

class HostProcess {
 public:
  // `env` entries are added to (or replace in) the test's environment. The
  // data folder is a fresh temporary one unless `env` names one. `program`
  // replaces the built host (a copy of it, say). `user` runs it as that
  // uid and gid (the test must be root), owning its data folder, which is
  // also its home unless `env` names one.
  explicit HostProcess(std::map<std::string, std::string> env = {},
                       std::string program = path_from_env("QUORVANE_TEST_HOST_PATH"),
                       std::optional<std::pair<uid_t, gid_t>> user = std::nullopt) {
    if (!env.count("QUORVANE_DATA_DIR")) {
      char tmpl[] = "/tmp/quorvane-host-XXXXXX";
      if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
      owned_dir_ = tmpl;
      env["QUORVANE_DATA_DIR"] = owned_dir_;
      if (user && ::chown(tmpl, user->first, user->second) != 0) throw std::runtime_error("chown");
      if (user && !env.count("HOME")) env["HOME"] = owned_dir_;
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 ||
                   ::setuid(user->first) != 0))
        ::_exit(126);
      ::execl(program.c_str(), "quorvane-host", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    close_input();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!owned_dir_.empty()) std::filesystem::remove_all(owned_dir_);
  }

  // The data folder the host was started with, when the test did not name one.
  [[nodiscard]] const std::string& data_dir() const { return owned_dir_; }

  void send(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(in_, p, left);
      if (n <= 0) throw std::runtime_error("write to host failed");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void send_line(const std::string& line) { send(line + "\n"); }

  // The next output line, or nullopt at end of output or after `timeout`.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{out_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Sends `signal` to the host process alone.
  void signal(int signal) { ::kill(pid_, signal); }

  // Waits up to `limit` for the process to end: its exit status (-1 when a
  // signal ended it), or nullopt while it still runs.
  std::optional<int> wait_exit_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      ::usleep(20'000);
    }
    return status_;
  }

  // Waits for the process to end; its exit status, or -1 when killed by a signal.
  int wait_exit() {
    if (!status_) {
      int st = 0;
      ::waitpid(pid_, &st, 0);
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return *status_;
  }

 private:
  std::string owned_dir_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace quorvane::testing
