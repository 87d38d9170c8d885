// Input that a pane's program does not read, long start commands and a
// process limit: none of them may hang a pane, the host or its exit.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host_lines.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::bytes_json;
using testing::HostLines;
using testing::pane_of;

std::string call_line(int id, const std::string& cmd, const std::string& args) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}";
}

std::string write_line(int id, const std::string& pane, const std::string& text) {
  return call_line(id, "write_session",
                   R"({"paneId":")" + pane + R"(","data":)" + bytes_json(text) + "}");
}

std::string ok(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":null}"; }

// A pane of `shell`, attached, its prompt up.
std::string open_pane(testing::HostProcess& host, HostLines& lines, int id, int channel,
                      const std::string& dir) {
  host.send_line(call_line(id, "create_session",
                           R"({"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir +
                               R"(","onEvent":{"__channel":)" + std::to_string(channel) + "}}"));
  const auto pane = pane_of(lines.answer(id));
  if (pane.empty()) return pane;
  host.send_line(call_line(id + 1, "signal_channel_ready", R"({"paneId":")" + pane + R"("})"));
  EXPECT_EQ(lines.answer(id + 1), ok(id + 1));
  return pane;
}

// Many lines of text that a shell would try to run, were they not dropped.
std::string paste(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "pasted_word_" + std::to_string(out.size()) + "\n";
  return out;
}

// A pane running sleep: a large paste is answered while the program reads
// none of it, another pane keeps working, Ctrl+C stops sleep at once and
// drops the paste; a write still waiting for room ends with the kill, as do
// later writes, and the host then leaves promptly.
TEST(HostInput, PasteIntoAPaneThatReadsNothing) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", "/bin/bash"}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  const auto busy = open_pane(host, lines, 1, 1, dir);
  const auto other = open_pane(host, lines, 3, 2, dir);
  ASSERT_EQ(busy.size(), 36u);
  ASSERT_EQ(other.size(), 36u);
  const auto run_sleep = [&](int id, const std::string& mark) {
    host.send_line(write_line(id, busy, "echo " + mark + "$((1+1)); sleep 1000\r"));
    EXPECT_EQ(lines.answer(id), ok(id));
    ASSERT_TRUE(
        lines.wait_until([&] { return lines.output(1).find(mark + "2") != std::string::npos; }));
  };

  run_sleep(10, "SLEEPING");
  host.send_line(write_line(11, busy, paste(1024 * 1024)));
  EXPECT_EQ(lines.answer(11, 60s), ok(11));
  host.send_line(write_line(12, other, "echo OTHER$((2+3))\r"));
  EXPECT_EQ(lines.answer(12), ok(12));
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(2).find("OTHER5") != std::string::npos; }));

  host.send_line(write_line(13, busy, "\x03"));
  EXPECT_EQ(lines.answer(13), ok(13));
  host.send_line(write_line(14, busy, "echo BACK$((2+2))\r"));
  EXPECT_EQ(lines.answer(14), ok(14));
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(1).find("BACK4") != std::string::npos; }));
  // No line of the paste reached the shell after the interrupt.
  EXPECT_EQ(lines.output(1).find("command not found"), std::string::npos);

  run_sleep(20, "AGAIN");
  host.send_line(write_line(21, busy, paste(1024 * 1024)));
  EXPECT_EQ(lines.answer(21, 60s), ok(21));
  // Beyond what the pane holds unread: answered only as room is made.
  host.send_line(write_line(22, busy, paste(512 * 1024)));
  host.send_line(call_line(23, "kill_session", R"({"paneId":")" + busy + R"("})"));
  EXPECT_EQ(lines.answer(23), ok(23));
  const std::string killed = R"("err":"Session has been killed (tombstoned): )" + busy + "\"}";
  EXPECT_EQ(lines.answer(22), "{\"id\":22," + killed);
  host.send_line(write_line(24, busy, "late\r"));
  EXPECT_EQ(lines.answer(24), "{\"id\":24," + killed);

  host.send_line(write_line(25, other, "echo STILL$((3+4))\r"));
  EXPECT_EQ(lines.answer(25), ok(25));
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(2).find("STILL7") != std::string::npos; }));
  // A write still waiting at the end of the input is answered by the host
  // as it leaves.
  host.send_line(write_line(26, other, "echo LAST$((1+1)); sleep 1000\r"));
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(2).find("LAST2") != std::string::npos; }));
  host.send_line(write_line(27, other, paste(1024 * 1024)));
  host.send_line(write_line(28, other, paste(512 * 1024)));
  EXPECT_EQ(lines.answer(27, 60s), ok(27));
  host.close_input();
  EXPECT_EQ(host.wait_exit_for(30s), 0);
  EXPECT_EQ(lines.answer(28), R"({"id":28,"err":"the host ended before the call finished"})");
}

// A start command far larger than what a terminal holds, written while its
// own output flows: the pane, its neighbours and the table stay answered.
TEST(HostInput, AHugeStartCommandBesideAResizeAndOtherPanes) {
  testing::HostProcess host(std::map<std::string, std::string>{{"SHELL", "/bin/bash"}});
  HostLines lines(host);
  const std::string dir = host.data_dir();
  const auto other = open_pane(host, lines, 1, 1, dir);
  ASSERT_EQ(other.size(), 36u);
  const std::string command = ": " + std::string(400 * 1024, 'a') + "; echo DONE$((4+5))";
  host.send_line(call_line(3, "create_session",
                           R"({"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir +
                               R"(","command":")" + command + R"(","onEvent":{"__channel":2}})"));
  const auto big = pane_of(lines.answer(3));
  ASSERT_EQ(big.size(), 36u);
  host.send_line(call_line(4, "signal_channel_ready", R"({"paneId":")" + big + R"("})"));
  EXPECT_EQ(lines.answer(4), ok(4));
  ASSERT_TRUE(
      lines.wait_until([&] { return lines.output(2).find("aaaaaaaa") != std::string::npos; }));

  host.send_line(
      call_line(5, "resize_session", R"({"paneId":")" + big + R"(","cols":100,"rows":30})"));
  EXPECT_EQ(lines.answer(5), ok(5));
  host.send_line(write_line(6, other, "echo NEXT$((1+5))\r"));
  EXPECT_EQ(lines.answer(6), ok(6));
  ASSERT_TRUE(lines.wait_until([&] { return lines.output(1).find("NEXT6") != std::string::npos; }));
  host.send_line(call_line(7, "list_sessions", R"({"workspaceId":"ws"})"));
  EXPECT_NE(lines.answer(7).value_or("").find(big), std::string::npos);
  const auto third = open_pane(host, lines, 8, 3, dir);
  EXPECT_EQ(third.size(), 36u);
  host.send_line(call_line(10, "kill_session", R"({"paneId":")" + big + R"("})"));
  EXPECT_EQ(lines.answer(10), ok(10));
  host.close_input();
  EXPECT_EQ(host.wait_exit_for(30s), 0);
}

int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 0;
}

// Thousands of calls at once run on a bounded pool: all are answered, and
// the host never holds a thread per waiting call.
TEST(HostInput, ThousandsOfCallsAtOnceRunOnABoundedPool) {
  testing::HostProcess host;
  HostLines lines(host);
  constexpr int kCalls = 3000;
  std::string burst;
  for (int i = 0; i < kCalls; ++i) burst += call_line(1000 + i, "get_all_settings", "{}") + "\n";
  host.send(burst);
  int most = 0;
  ASSERT_TRUE(lines.wait_until(
      [&] {
        most = std::max(most, thread_count(host.pid()));
        return lines.all().size() >= static_cast<std::size_t>(kCalls);
      },
      120s));
  EXPECT_LT(most, 300);
  for (int i = 0; i < kCalls; i += 500)
    EXPECT_NE(lines.answer(1000 + i).value_or("").find("\"ok\":"), std::string::npos);
}

// The host as an unprivileged user under a low process limit, asked for
// far more sessions than it may start: every call is answered, some with
// errors, the host does not abort and still answers a ping.
TEST(HostInput, SessionsBeyondTheProcessLimitFailWithoutAnAbort) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run the host as another user";
  if (!testing::runnable_by_others(testing::path_from_env("QUORVANE_TEST_HOST_PATH")))
    GTEST_SKIP() << "the host's folder lets no other user through";
  char tmpl[] = "/tmp/quorvane-nproc-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  // A user no other process has, so that the limit counts the host alone.
  const unsigned uid = 50000 + static_cast<unsigned>(::getpid()) % 10000;
  ASSERT_EQ(::chown(dir.c_str(), uid, uid), 0);
  const auto wrapper = dir / "run-host";
  {
    std::ofstream out(wrapper);
    out << "#!/bin/sh\nexec /usr/bin/setpriv --reuid=" << uid << " --regid=" << uid
        << " --clear-groups -- /bin/bash -c 'ulimit -u 120 && exec \"$0\"' "
        << testing::path_from_env("QUORVANE_TEST_HOST_PATH").string() << "\n";
  }
  ::chmod(wrapper.c_str(), 0755);
  {
    testing::HostProcess host(
        std::map<std::string, std::string>{{"SHELL", "/bin/sh"},
                                           {"QUORVANE_DATA_DIR", (dir / "data").string()},
                                           {"HOME", dir.string()}},
        wrapper.string());
    HostLines lines(host);
    constexpr int kCalls = 300;
    std::string burst;
    for (int i = 0; i < kCalls; ++i)
      burst += call_line(1000 + i, "create_session",
                         R"({"workspaceId":"ws","cols":80,"rows":24,"cwd":")" + dir.string() +
                             R"(","onEvent":{"__channel":)" + std::to_string(1000 + i) + "}}") +
               "\n";
    host.send(burst);
    int answered = 0, failed = 0;
    for (int i = 0; i < kCalls; ++i) {
      const auto answer = lines.answer(1000 + i, 120s);
      ASSERT_TRUE(answer) << "call " << i << " was never answered";
      ++answered;
      const auto pane = pane_of(answer);
      if (pane.empty()) {
        ++failed;
        continue;
      }
      // Attached, so that its spawn permit comes back.
      host.send_line(
          call_line(5000 + i, "signal_channel_ready", R"({"paneId":")" + pane + R"("})"));
    }
    EXPECT_EQ(answered, kCalls);
    EXPECT_GT(failed, 0) << "the limit was never reached";
    host.send_line(R"({"id":1,"cmd":"ping","args":{}})");
    EXPECT_EQ(lines.answer(1, 60s), R"({"id":1,"ok":"pong"})");
    host.close_input();
    EXPECT_EQ(host.wait_exit_for(60s), 0);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorvane
