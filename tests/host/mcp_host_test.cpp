// MCP servers as the interface drives them through the host: configured,
// started, their tools listed and called, stopped and removed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <signal.h>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::call;
using testing::HostProcess;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kServer = R"PY(
import json, sys
sys.stderr.write("ready\n")
sys.stderr.flush()
for line in sys.stdin:
    msg = json.loads(line)
    if "id" not in msg:
        continue
    method = msg["method"]
    if method == "tools/list":
        result = {"tools": [{"name": "add", "inputSchema": {"type": "object",
                  "properties": {"a": {"type": "number"}, "b": {"type": "number"}}}}]}
    elif method == "tools/call":
        a = msg["params"]["arguments"]
        result = {"content": str(a["a"] + a["b"])}
    else:
        result = {}
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}) + "\n")
    sys.stdout.flush()
)PY";

TEST(HostMcp, ConfigureStartCallStopAndRemoveAServer) {
  HostProcess host;
  const auto script = std::filesystem::path(host.data_dir()) / "adder.py";
  std::ofstream(script) << kServer;
  const std::string config = R"({"id":"adder","name":"Adder","command":"python3","args":[")" +
                             script.string() + R"("],"env":{"ADDER_KEY":"k"},"enabled":true})";

  EXPECT_EQ(call(host, R"({"id":1,"cmd":"mcp_save_server","args":{"config":)" + config + "}}").dump(),
            R"({"id":1,"ok":null})");
  const auto stored = call(host, R"({"id":2,"cmd":"mcp_list_servers"})");
  ASSERT_EQ(stored["ok"].size(), 1u) << stored.dump();
  EXPECT_EQ(stored["ok"][0]["status"], "stopped");
  EXPECT_EQ(stored["ok"][0]["env"]["ADDER_KEY"], "k");

  const auto started =
      call(host, R"({"id":3,"cmd":"mcp_start_server","args":{"config":)" + config + "}}");
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  EXPECT_EQ(started["ok"]["status"], "running");
  EXPECT_TRUE(started["ok"]["pid"].is_number_unsigned());

  const auto tools = call(host, R"({"id":4,"cmd":"mcp_list_tools","args":{"serverId":"adder"}})");
  ASSERT_EQ(tools["ok"].size(), 1u) << tools.dump();
  EXPECT_EQ(tools["ok"][0].dump(),
            R"({"name":"add","description":"MCP tool","input_schema":"{\"properties\":{\"a\":{\"type\":\"number\"},\"b\":{\"type\":\"number\"}},\"type\":\"object\"}","source":{"mcp_server_id":"adder"}})");

  EXPECT_EQ(call(host, R"({"id":5,"cmd":"mcp_call_tool","args":{"serverId":"adder","name":"add","toolArguments":"{\"a\":2,\"b\":3}"}})")
                .dump(),
            R"({"id":5,"ok":{"content":"5","is_error":false,"meta":"{\"server_id\":\"adder\"}"}})");

  std::string stderr_lines;
  for (int i = 0; i < 100 && stderr_lines != R"(["ready"])"; ++i) {
    stderr_lines =
        call(host, R"({"id":6,"cmd":"mcp_get_server_stderr","args":{"serverId":"adder"}})")["ok"].dump();
    if (stderr_lines != R"(["ready"])") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(stderr_lines, R"(["ready"])");

  EXPECT_EQ(call(host, R"({"id":7,"cmd":"mcp_stop_server","args":{"serverId":"adder"}})").dump(),
            R"({"id":7,"ok":null})");
  EXPECT_EQ(call(host, R"({"id":8,"cmd":"mcp_list_servers"})")["ok"][0]["status"], "stopped");
  EXPECT_EQ(call(host, R"({"id":9,"cmd":"mcp_remove_server","args":{"serverId":"adder"}})").dump(),
            R"({"id":9,"ok":null})");
  EXPECT_EQ(call(host, R"({"id":10,"cmd":"mcp_list_servers"})").dump(), R"({"id":10,"ok":[]})");
}

// Gone, or a zombie no one has reaped yet: it runs no more.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string start_request(int id, const std::string& server_id, const std::string& command,
                          const std::filesystem::path& script) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"mcp_start_server","args":{"config":{"id":")" +
         server_id + R"(","name":"S","command":")" + command + R"(","args":[")" + script.string() +
         R"("],"env":{},"enabled":true}}})";
}

// Ignores end of input, SIGTERM and SIGHUP, and leaves a child of its own.
constexpr const char* kStubbornServer = R"SH(
trap '' TERM HUP
sleep 300 </dev/null >/dev/null 2>&1 &
echo "$$ $!" > "$(dirname "$0")/pids"
while :; do
  if IFS= read -r line; then
    printf '%s\n' "$line" >> "$(dirname "$0")/received"
    case $line in
      '{"id":'*)
        id=${line#'{"id":'}
        id=${id%%,*}
        case $line in
          *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[]}}
' "$id" ;;
          *) printf '{"jsonrpc":"2.0","id":%s,"result":{}}
' "$id" ;;
        esac ;;
    esac
  else
    sleep 1
  fi
done
)SH";

// What broke: such a server, and its child, were reparented to init and ran
// on after the host ended, whether it ended at the end of its input (which
// now takes the stop road) or was killed with SIGKILL (the group's guard).
TEST(HostMcp, NothingAServerStartedOutlivesTheHost) {
  for (const bool kill9 : {false, true}) {
    SCOPED_TRACE(kill9 ? "kill -9" : "end of input");
    HostProcess host;
    const auto script = std::filesystem::path(host.data_dir()) / "stubborn.sh";
    std::ofstream(script) << kStubbornServer;
    const auto started = call(host, start_request(1, "stubborn", "sh", script));
    ASSERT_EQ(started["ok"]["status"], "running") << started.dump();
    pid_t server = 0, grandchild = 0;
    std::ifstream(script.parent_path() / "pids") >> server >> grandchild;
    ASSERT_GT(server, 0);
    ASSERT_GT(grandchild, 0);
    if (kill9)
      host.signal(SIGKILL);
    else
      host.close_input();
    host.wait_exit();
    EXPECT_TRUE(ends_within(server, std::chrono::seconds(10))) << server;
    EXPECT_TRUE(ends_within(grandchild, std::chrono::seconds(10))) << grandchild;
    // A host that runs its exit road asks first, as a stop does.
    std::ifstream in(script.parent_path() / "received");
    const std::string received((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(received.find(R"("method":"shutdown")") != std::string::npos, !kill9) << received;
  }
}

// What broke: the reader's message for an unreadable line quoted the
// server's output (a key, a raw 0xFF byte) into the log file, and every
// error-output line was logged at error level, so a chatty server rotated
// the rest of the log away.
TEST(HostMcp, NothingAServerWritesReachesTheLogFile) {
  constexpr const char* kCanary = "sk-mcp-canary-51c9";
  HostProcess host;
  const auto script = std::filesystem::path(host.data_dir()) / "chatty.py";
  std::ofstream(script) << R"PY(
import json, sys
for line in sys.stdin:
    msg = json.loads(line)
    if "id" not in msg:
        continue
    if msg["method"] == "tools/call":
        sys.stdout.write("TOKEN=)PY" << kCanary << R"PY(\n")
        sys.stdout.flush()
        sys.stdout.buffer.write(b'{"id": "\xff )PY" << kCanary << R"PY("}\n')
        for i in range(5000):
            sys.stderr.write("debug %d TOKEN=)PY" << kCanary << R"PY(\n" % i)
        sys.stderr.flush()
    result = {"tools": []} if msg["method"] == "tools/list" else {"content": "ok"}
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}) + "\n")
    sys.stdout.flush()
)PY";
  ASSERT_EQ(call(host, start_request(1, "chatty", "python3", script))["ok"]["status"], "running");
  const auto called = call(
      host, R"({"id":2,"cmd":"mcp_call_tool","args":{"serverId":"chatty","name":"t","toolArguments":"{}"}})");
  EXPECT_EQ(called["ok"]["content"], "ok") << called.dump();
  std::size_t kept = 0;
  for (int i = 0; i < 200 && kept < 1000; ++i) {
    kept = call(host, R"({"id":3,"cmd":"mcp_get_server_stderr","args":{"serverId":"chatty"}})")["ok"].size();
    if (kept < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(kept, 1000u);  // the ring holds them
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);

  std::string logs;
  for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(host.data_dir()) / "logs")) {
    std::ifstream in(file.path(), std::ios::binary);
    logs.append((std::istreambuf_iterator<char>(in)), {});
  }
  EXPECT_THAT(logs, HasSubstr("malformed_response="));
  EXPECT_THAT(logs, HasSubstr("[host] serving on standard input"));  // not rotated away
  EXPECT_THAT(logs, Not(HasSubstr(kCanary)));
  EXPECT_THAT(logs, Not(HasSubstr("\xFF")));
}

// What broke: a tool result of 100,000 content items (2.7 MB in one line)
// took the reply reader minutes, since each closing object rescanned its
// array, and the call timed out at 20 s; a reply nested 20,000 deep killed
// the host.
TEST(HostMcp, HugeAndDeepRepliesAreReadInOneGo) {
  HostProcess host;
  const auto script = std::filesystem::path(host.data_dir()) / "huge.py";
  std::ofstream(script) << R"PY(
import json, sys
for line in sys.stdin:
    msg = json.loads(line)
    if "id" not in msg:
        continue
    m = msg["method"]
    if m == "tools/call" and msg["params"]["name"] == "deep":
        sys.stdout.write('{"jsonrpc":"2.0","id":%d,"result":' % msg["id"] + "[" * 20000 + "]" * 20000 + "}\n")
        sys.stdout.flush()
        continue
    if m == "tools/list":
        result = {"tools": []}
    elif m == "tools/call":
        result = {"content": [{"type": "text", "text": "item %d" % i} for i in range(100000)]}
    else:
        result = {}
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}) + "\n")
    sys.stdout.flush()
)PY";
  ASSERT_EQ(call(host, start_request(1, "huge", "python3", script))["ok"]["status"], "running");
  const auto huge = call(
      host, R"({"id":2,"cmd":"mcp_call_tool","args":{"serverId":"huge","name":"many","toolArguments":"{}"}})");
  // The content reaches the interface as the items' text.
  const auto items = json::parse(huge["ok"].value("content", std::string()));
  ASSERT_TRUE(items && items->size() == 100000u) << huge.dump().substr(0, 300);
  EXPECT_EQ((*items)[99999]["text"], "item 99999");
  // The deep reply is a line no reader takes: the call waits out its limit
  // with the host alive, and the next call is answered.
  const auto deep = call(
      host, R"({"id":3,"cmd":"mcp_call_tool","args":{"serverId":"huge","name":"deep","toolArguments":"{}"}})");
  EXPECT_TRUE(deep.contains("err")) << deep.dump().substr(0, 300);
  const auto again = call(
      host, R"({"id":4,"cmd":"mcp_call_tool","args":{"serverId":"huge","name":"few","toolArguments":"{}"}})");
  EXPECT_TRUE(again["ok"]["content"].is_string()) << again.dump().substr(0, 300);
}

TEST(HostMcp, BadConfigurationsAreRefusedBeforeAnythingRuns) {
  HostProcess host;
  const auto numeric = call(
      host,
      R"({"id":1,"cmd":"mcp_start_server","args":{"config":{"id":"x","name":"X","command":"c","args":[],"env":{},"enabled":1}}})");
  EXPECT_THAT(numeric["err"].get<std::string>(), HasSubstr("invalid args `config`"));
  const auto blank = call(
      host,
      R"({"id":2,"cmd":"mcp_save_server","args":{"config":{"id":" ","name":"X","command":"c","args":[],"env":{},"enabled":true}}})");
  EXPECT_EQ(blank.dump(), R"({"id":2,"err":"MCP server id cannot be empty."})");
  EXPECT_EQ(call(host, R"({"id":3,"cmd":"mcp_list_servers"})").dump(), R"({"id":3,"ok":[]})");
}

}  // namespace
}  // namespace quorvane
