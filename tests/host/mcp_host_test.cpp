// MCP servers as the interface drives them through the host: configured,
// started, their tools listed and called, stopped and removed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::call;
using testing::HostProcess;
using ::testing::HasSubstr;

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
