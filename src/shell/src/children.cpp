/*
 * Finds the direct children of a process by scanning /proc, sorts them into web views, shells and
 * others, and ends the first two kinds with a grace period. end_children drives the rest: it takes
 * one snapshot from living_children, signals by the answer of classify, then polls fresh snapshots
 * until the signalled pids are gone or time runs out. Nothing is reaped here; a zombie just counts
 * as no longer living.
 */
#include "shell/children.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvane::shell {
namespace {

struct Stat {
  char state = 0;
  pid_t ppid = 0;
  pid_t session = 0;
  int tty = 0;
};

// False also covers a process that ended between the directory scan and this read; the caller then
// skips the entry.
bool read_stat(pid_t pid, Stat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The name in parentheses may hold anything, spaces and ')' included.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  // Steps over ") " so the state letter comes first: "7 (a) b) S 1 7 7 34816" leaves "S 1 7 7
  // 34816".
  std::istringstream rest(line.substr(close + 2));
  pid_t pgrp = 0;
  return static_cast<bool>(rest >> out.state >> out.ppid >> pgrp >> out.session >> out.tty);
}

}  // namespace

ChildKind classify(const ChildProcess& child) {
  if (std::filesystem::path(child.exe).filename().string().starts_with("WebKit"))
    return ChildKind::kWebView;
  // Unix 98 pseudo-terminal slaves have majors 136 to 143.
  const auto major = ::major(static_cast<dev_t>(child.tty));
  // A shell leads its own session on a pseudo-terminal: tty 34816 is 136 * 256, so its major is
  // 136 and it passes.
  if (child.session == child.pid && major >= 136 && major <= 143) return ChildKind::kShell;
  return ChildKind::kOther;
}

std::vector<ChildProcess> living_children(pid_t parent) {
  std::vector<ChildProcess> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    Stat stat;
    if (!read_stat(static_cast<pid_t>(pid), stat) || stat.ppid != parent || stat.state == 'Z' ||
        stat.state == 'X')
      continue;
    // The error code keeps an unreadable link from throwing; the child is still listed, with an
    // empty exe.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    out.push_back({static_cast<pid_t>(pid), stat.session, stat.tty, exe.string()});
  }
  ::closedir(proc);
  return out;
}

void end_children(std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  const pid_t self = ::getpid();
  std::vector<pid_t> told;
  for (const auto& child : living_children(self)) {
    const auto kind = classify(child);
    if (kind == ChildKind::kOther) continue;
    ::kill(child.pid, kind == ChildKind::kWebView ? SIGTERM : SIGHUP);
    told.push_back(child.pid);
  }
  // Every child told is waited for by pid alone: one already tearing down
  // has no /proc/PID/exe left, so it would no longer classify as ours.
  const auto left = [&] {
    std::vector<pid_t> now;
    for (const auto& child : living_children(self))
      if (std::find(told.begin(), told.end(), child.pid) != told.end()) now.push_back(child.pid);
    return now;
  };
  const auto wait_until = [&](Clock::time_point end) {
    for (;;) {
      // Looked at before the clock, so even a grace of zero gets one check.
      if (left().empty()) return true;
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  if (told.empty() || wait_until(Clock::now() + grace)) return;
  // Asking again just before SIGKILL keeps it off pids that ended meanwhile and may now belong to
  // an unrelated process.
  for (pid_t pid : left()) ::kill(pid, SIGKILL);
  (void)wait_until(Clock::now() + std::chrono::milliseconds(500));
}

}  // namespace quorvane::shell
