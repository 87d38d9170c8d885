#include "shell/children.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace quorvane::shell {
namespace {

TEST(EndChildren, WhichChildrenAreOurs) {
  const int pty = static_cast<int>(::makedev(136, 4));
  const int console = static_cast<int>(::makedev(4, 1));
  struct Case {
    ChildProcess child;
    ChildKind kind;
  };
  const Case cases[] = {
      {{10, 1, 0, "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess"},
       ChildKind::kWebView},
      {{11, 1, 0, "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitNetworkProcess"},
       ChildKind::kWebView},
      {{12, 12, pty, "/usr/bin/bash"}, ChildKind::kShell},
      // A program started in the pane's session is the shell's to end.
      {{13, 12, pty, "/usr/bin/vim"}, ChildKind::kOther},
      {{14, 14, console, "/usr/bin/bash"}, ChildKind::kOther},
      // Opened for the user (a browser for a link): not ours to end.
      {{15, 1, 0, "/usr/lib/firefox/firefox"}, ChildKind::kOther},
      {{16, 16, 0, "/usr/bin/nautilus"}, ChildKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.child), c.kind) << c.child.exe;
}

// A child on a pseudo-terminal of its own, as a pane's shell, that ignores
// `ignored` and otherwise waits for a signal.
pid_t shell_ignoring(std::initializer_list<int> ignored) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    for (int s : ignored) ::signal(s, SIG_IGN);
    for (;;) ::pause();
  }
  return pid;
}

bool is_living_child(pid_t pid) {
  const auto living = living_children(::getpid());
  return std::any_of(living.begin(), living.end(), [&](const auto& c) { return c.pid == pid; });
}

// Web processes end on SIGTERM, shells on SIGHUP, one deaf to both is killed
// after the grace; what the program opened for the user stays.
TEST(EndChildren, OurChildrenEndAndTheUsersStay) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-children-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto web = dir / "WebKitWebProcess";
  std::filesystem::copy_file("/bin/sleep", web);
  const pid_t web_process = ::fork();
  if (web_process == 0) {
    ::execl(web.c_str(), "WebKitWebProcess", "1000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const pid_t shell = shell_ignoring({SIGTERM});
  const pid_t deaf = shell_ignoring({SIGTERM, SIGHUP});
  const pid_t users = ::fork();
  if (users == 0) {
    for (;;) ::pause();
  }
  for (pid_t pid : {web_process, shell, deaf, users}) ASSERT_GT(pid, 0);
  // The web process runs the copy once exec is done.
  for (int i = 0; i < 2000; ++i) {
    const auto living = living_children(::getpid());
    if (std::any_of(living.begin(), living.end(),
                    [&](const auto& c) { return c.pid == web_process && c.exe == web.string(); }))
      break;
    ::usleep(1000);
  }

  end_children(std::chrono::milliseconds(300));

  EXPECT_TRUE(is_living_child(users));
  const std::pair<pid_t, int> ends[] = {{web_process, SIGTERM}, {shell, SIGHUP}, {deaf, SIGKILL}};
  for (auto [pid, signal] : ends) {
    EXPECT_FALSE(is_living_child(pid));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
  }
  ::kill(users, SIGKILL);
  ::waitpid(users, nullptr, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane::shell
