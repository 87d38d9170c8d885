/*
 * Runs PipedChild and write_all against real processes, such as small sh scripts. A test takes the
 * pipe ends out of the child, and a script that leaves a grandchild behind echoes its pid, so that
 * the test can follow a process it did not start itself. Whether a pid still runs is read from
 * /proc, with polling up to a limit where the end may come late.
 */
#include "process/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <fstream>
#include <string>
#include <thread>

namespace quorvane::process {
namespace {

using namespace std::chrono_literals;

// Returns at end of file and also on a read error, with what came so far. End of file needs every
// write end closed, so a caller feeding the child must close its stdin first.
std::string read_all(const UniqueFd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = read_some(fd.get(), buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// True when `pid` no longer runs: gone, or a zombie waiting for a parent
// that is not us.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.empty()) return true;
  // The name in parentheses may itself hold spaces and ')', so the last one counts: in "7 (a) b) Z
  // 1" the state letter stands two characters after it.
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(PipedChild, RunsWithoutAShellWithItsArgumentsAndTheEnvironmentLaidOver) {
  ::setenv("QUORVANE_CHILD_INHERITED", "from-parent", 1);
  ::setenv("QUORVANE_CHILD_REPLACED", "old", 1);
  // After the script, "sh" becomes $0 and the next argument $1; its space, ';' and '$(' come back
  // untouched only if no shell parsed the command line.
  ChildSpec spec{"sh",
                 {"-c", R"sh(printf '%s|%s|%s|%s' "$1" "$QUORVANE_CHILD_INHERITED" "$QUORVANE_CHILD_REPLACED" "$(cat)"; printf err >&2)sh",
                  "sh", "a b;$(x)"},
                 {{"QUORVANE_CHILD_REPLACED", "new"}}};
  auto child = PipedChild::spawn(spec);
  ASSERT_TRUE(child) << child.error().text;
  UniqueFd in = (*child)->take_stdin(), out = (*child)->take_stdout(), err = (*child)->take_stderr();
  EXPECT_FALSE((*child)->take_stdin().valid());
  ASSERT_TRUE(write_all(in.get(), "input"));
  // cat in the script ends only at end of file, so without this close the child and read_all would
  // wait for each other.
  in.reset();
  EXPECT_EQ(read_all(out), "a b;$(x)|from-parent|new|input");
  EXPECT_EQ(read_all(err), "err");
}

TEST(PipedChild, RefusalsCarryThePlatformsText) {
  auto missing = PipedChild::spawn({"quorvane-no-such-program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
  auto bad_env = PipedChild::spawn({"true", {}, {{"A=B", "secret-value"}}});
  ASSERT_FALSE(bad_env);
  EXPECT_EQ(bad_env.error().text.find("secret-value"), std::string::npos);
}

TEST(PipedChild, InheritsNoDescriptorOfOurs) {
  const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 0);
  auto child = PipedChild::spawn({"sh", {"-c", "ls /proc/self/fd"}, {}});
  ::close(leaked);
  ASSERT_TRUE(child);
  UniqueFd out = (*child)->take_stdout();
  // 0, 1, 2 and the descriptor ls reads the folder through.
  EXPECT_EQ(read_all(out), "0\n1\n2\n3\n");
}

TEST(PipedChild, AKillEndsTheWholeGroupAndReaps) {
  // The leader ignores SIGTERM and leaves a grandchild behind.
  auto child = PipedChild::spawn(
      {"sh", {"-c", "trap '' TERM; sleep 300 & echo $!; wait"}, {}});
  ASSERT_TRUE(child);
  UniqueFd out = (*child)->take_stdout();
  char buf[32] = {};
  // The script echoes only after setting its trap and starting sleep, so once this returns the
  // leader already ignores SIGTERM.
  auto n = read_some(out.get(), buf);
  ASSERT_TRUE(n && *n > 0);
  const pid_t grandchild = std::atoi(buf);
  ASSERT_GT(grandchild, 0);
  auto killed = (*child)->kill_group(5s);
  ASSERT_TRUE(killed) << killed.error().text;
  EXPECT_TRUE(*killed);
  EXPECT_TRUE((*child)->reaped());
  EXPECT_TRUE(ends_within(grandchild, 5s));
  // Once reaped, its group is never signalled again.
  EXPECT_FALSE((*child)->kill_group(1s));
}

TEST(PipedChild, ALeaderThatExitsIsReapedAndTakesItsGroupAlong) {
  auto child = PipedChild::spawn({"sh", {"-c", "sleep 300 & echo $!"}, {}});
  ASSERT_TRUE(child);
  UniqueFd watch = (*child)->exit_watch();
  UniqueFd out = (*child)->take_stdout();
  char buf[32] = {};
  // One read instead of read_all: the sleeping grandchild holds the script's stdout open, so end
  // of file would not come while it runs.
  ASSERT_TRUE(read_some(out.get(), buf));
  const pid_t grandchild = std::atoi(buf);
  (*child)->reap_if_exited();  // may still run: nothing happens then
  if (watch.valid()) {
    pollfd p{watch.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
  } else {
    std::this_thread::sleep_for(200ms);
  }
  (*child)->reap_if_exited();
  EXPECT_TRUE((*child)->reaped());
  EXPECT_TRUE(ends_within(grandchild, 5s));
}

TEST(PipedChild, TheLastHolderEndsTheProcess) {
  pid_t pid = 0;
  {
    auto child = PipedChild::spawn({"sleep", {"300"}, {}});
    ASSERT_TRUE(child);
    pid = (*child)->pid();
  }
  // Checked without polling: the child has to be gone by the time its holder's scope has closed.
  EXPECT_TRUE(ended(pid));
  // ended also accepts a zombie, and signal 0 still succeeds on one, so this check is what shows
  // the reaping.
  EXPECT_NE(::kill(pid, 0), 0);  // reaped, not a zombie of ours
}

// What broke: a child that ignores SIGTERM and SIGHUP, and its own child,
// were reparented to init and ran on after the program was killed with
// SIGKILL, since nothing was left to end their group.
TEST(PipedChild, NothingOutlivesAProgramKilledWithSigkill) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(report[0]);
    auto child = PipedChild::spawn(
        {"sh", {"-c", "trap '' TERM HUP; sleep 300 </dev/null & echo $$ $!; while :; do sleep 1; done"}, {}});
    // Leaving without a report closes the last write end, so the test's read returns 0 and fails
    // instead of hanging.
    if (!child) ::_exit(1);
    UniqueFd out = (*child)->take_stdout();
    char buf[64] = {};
    auto n = read_some(out.get(), buf);
    if (!n || *n == 0) ::_exit(1);
    (void)write_all(report[1], std::string_view(buf, *n));
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  char buf[64] = {};
  ASSERT_GT(::read(report[0], buf, sizeof buf - 1), 0);
  ::close(report[0]);
  pid_t server = 0, grandchild = 0;
  ASSERT_EQ(std::sscanf(buf, "%d %d", &server, &grandchild), 2) << buf;
  // The leader has to be alive before the kill, or the checks below would pass without proving
  // anything.
  ASSERT_FALSE(ended(server));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_TRUE(ends_within(server, 5s)) << server;
  EXPECT_TRUE(ends_within(grandchild, 5s)) << grandchild;
}

TEST(WriteAll, AClosedReaderIsAnErrorNotASignal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  auto written = write_all(fds[1], "x");
  ::close(fds[1]);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "Broken pipe (os error 32)");
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE blocked during the write but left pending would strike on unblocking, so none may
  // remain.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
}  // namespace quorvane::process
