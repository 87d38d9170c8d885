#include "shell/children.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace quorvane::shell {
namespace {

struct Stat {
  char state = 0;
  pid_t ppid = 0;
};

bool read_stat(pid_t pid, Stat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The name in parentheses may hold anything, spaces and ')' included.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 4 > line.size()) return false;
  out.state = line[close + 2];
  out.ppid = static_cast<pid_t>(std::strtol(line.c_str() + close + 4, nullptr, 10));
  return true;
}

}  // namespace

std::vector<pid_t> living_children(pid_t parent) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    Stat stat;
    if (read_stat(static_cast<pid_t>(pid), stat) && stat.ppid == parent && stat.state != 'Z' &&
        stat.state != 'X')
      out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return out;
}

void end_children(std::chrono::milliseconds grace) {
  using Clock = std::chrono::steady_clock;
  const pid_t self = ::getpid();
  std::vector<pid_t> told;
  const auto wait_until = [&](Clock::time_point end, bool tell) {
    for (;;) {
      const auto living = living_children(self);
      if (living.empty()) return true;
      if (tell) {
        for (pid_t pid : living) {
          if (std::find(told.begin(), told.end(), pid) != told.end()) continue;
          told.push_back(pid);
          ::kill(pid, SIGTERM);
          ::kill(pid, SIGHUP);
        }
      }
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  if (wait_until(Clock::now() + grace, true)) return;
  for (pid_t pid : living_children(self)) ::kill(pid, SIGKILL);
  (void)wait_until(Clock::now() + std::chrono::milliseconds(500), false);
}

}  // namespace quorvane::shell
