#include "shell/children.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace quorvane::shell {
namespace {

// A child that ignores `ignored` and otherwise waits for a signal.
pid_t child_ignoring(std::initializer_list<int> ignored) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int s : ignored) ::signal(s, SIG_IGN);
    for (;;) ::pause();
  }
  return pid;
}

// Each kind of child ends: one that ends on SIGTERM, a shell-like one that
// ignores it but ends on SIGHUP, and one deaf to both, killed after the grace.
TEST(EndChildren, EveryChildEndsAndStaysForItsWatcherToReap) {
  const pid_t plain = child_ignoring({});
  const pid_t shell_like = child_ignoring({SIGTERM});
  const pid_t deaf = child_ignoring({SIGTERM, SIGHUP});
  ASSERT_GT(plain, 0);
  ASSERT_GT(shell_like, 0);
  ASSERT_GT(deaf, 0);
  auto living = living_children(::getpid());
  for (pid_t pid : {plain, shell_like, deaf})
    EXPECT_NE(std::find(living.begin(), living.end(), pid), living.end());

  end_children(std::chrono::milliseconds(200));
  EXPECT_TRUE(living_children(::getpid()).empty());

  const std::pair<pid_t, int> ends[] = {{plain, SIGTERM}, {shell_like, SIGHUP}, {deaf, SIGKILL}};
  for (auto [pid, signal] : ends) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

}  // namespace
}  // namespace quorvane::shell
