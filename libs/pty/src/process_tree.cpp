#include "process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>

#include "sys.hpp"

namespace quorvane::pty::process_tree {
namespace {

// Passes over /proc while stopping members: a member may fork before it is
// stopped, so the walk repeats until it finds nobody new.
constexpr int kMaxStopPasses = 8;

// A stat line is far shorter than this.
constexpr std::size_t kMaxStatBytes = 4096;

std::optional<ProcessInfo> read_stat(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::array<std::uint8_t, kMaxStatBytes> buffer{};
  auto n = sys::read(fd.get(), buffer);
  if (!n) return std::nullopt;
  return parse_stat(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
}

tl::expected<std::vector<ProcessInfo>, std::string> list_processes() {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return tl::unexpected(runtime::describe_errno(errno));
  std::vector<ProcessInfo> all;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    if (auto info = read_stat(static_cast<pid_t>(pid))) all.push_back(*info);
  }
  ::closedir(dir);
  return all;
}

// Signals a process that is not our child only while it is still the one
// that was listed: a pidfd pins it, the start time proves it is the same.
void signal_listed(const ProcessInfo& info, int sig) {
#ifdef SYS_pidfd_open
  const long pidfd = ::syscall(SYS_pidfd_open, info.pid, 0);
  if (pidfd >= 0) {
    sys::UniqueFd owner(static_cast<int>(pidfd));
    const auto now = read_stat(info.pid);
    if (now && now->start_time == info.start_time) {
      ::syscall(SYS_pidfd_send_signal, owner.get(), sig, nullptr, 0);
    }
    return;
  }
  if (errno != ENOSYS) return;  // gone already
#endif
  const auto now = read_stat(info.pid);
  if (now && now->start_time == info.start_time) ::kill(info.pid, sig);
}

}  // namespace

std::optional<ProcessInfo> parse_stat(std::string_view text) {
  // "pid (comm) state ppid pgrp session ... starttime(22) ..."; comm may
  // hold blanks and parentheses, so fields are counted from the last ')'.
  const std::size_t open = text.find(" (");
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessInfo info;
  std::istringstream head{std::string(text.substr(0, open))};
  std::istringstream fields{std::string(text.substr(close + 1))};
  std::string state;
  long long skip = 0;
  long long pgrp = 0;
  if (!(head >> info.pid)) return std::nullopt;
  if (!(fields >> state >> info.ppid >> pgrp >> info.session)) return std::nullopt;
  // Fields 7 to 21, then the start time.
  for (int i = 7; i <= 21; ++i) {
    if (!(fields >> skip)) return std::nullopt;
  }
  if (!(fields >> info.start_time)) return std::nullopt;
  return info;
}

std::vector<ProcessInfo> members(const std::vector<ProcessInfo>& all, pid_t root) {
  std::set<pid_t> found = {root};
  std::vector<ProcessInfo> out;
  // Repeat until stable: a child may be listed before its parent.
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessInfo& p : all) {
      if (found.contains(p.pid)) continue;
      if (found.contains(p.ppid) || p.session == root) {
        found.insert(p.pid);
        out.push_back(p);
        grew = true;
      }
    }
  }
  return out;
}

tl::expected<void, std::string> kill_tree(pid_t root) {
  if (::kill(root, SIGSTOP) != 0 && errno != ESRCH) {
    return tl::unexpected(runtime::describe_errno(errno));
  }
  std::vector<ProcessInfo> stopped;
  std::set<pid_t> seen;
  for (int pass = 0; pass < kMaxStopPasses; ++pass) {
    auto all = list_processes();
    if (!all) break;  // no /proc: the root alone is ended below
    bool found_new = false;
    for (const ProcessInfo& p : members(*all, root)) {
      if (!seen.insert(p.pid).second) continue;
      found_new = true;
      signal_listed(p, SIGSTOP);
      stopped.push_back(p);
    }
    if (!found_new) break;
  }
  for (const ProcessInfo& p : stopped) signal_listed(p, SIGKILL);
  if (::kill(root, SIGKILL) != 0 && errno != ESRCH) {
    return tl::unexpected(runtime::describe_errno(errno));
  }
  return {};
}

}  // namespace quorvane::pty::process_tree
