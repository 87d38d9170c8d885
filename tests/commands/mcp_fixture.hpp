#pragma once
// Scripted MCP servers for the client's tests: small python3 programs
// written into the test's folder. Each one answers "initialize",
// "tools/list", "tools/call" (echoing its "text" argument) and "shutdown",
// and writes every line it receives to `received` in the folder; a test
// puts in python that replaces any of that before the read loop starts.
// The client's log lines are captured in memory.

#include <gtest/gtest.h>

#include <spdlog/sinks/base_sink.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/mcp.hpp"
#include "log/log.hpp"
#include "settings_fixture.hpp"

namespace quorvane::commands::testing {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lk(this->mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lk(this->mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// Added once: sinks are not to be changed while other threads log.
inline std::shared_ptr<CaptureSink> mcp_log() {
  static const std::shared_ptr<CaptureSink> sink = [] {
    auto s = std::make_shared<CaptureSink>();
    log::get(mcp::kLogTarget).sinks().push_back(s);
    return s;
  }();
  return sink;
}

inline constexpr const char* kServerBase = R"PY(
import json, os, sys
HERE = os.path.dirname(os.path.abspath(__file__))
RECEIVED = open(os.path.join(HERE, "received"), "a")
def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()
def reply(msg, result):
    send({"jsonrpc": "2.0", "id": msg["id"], "result": result})
def error(msg, code, message):
    send({"jsonrpc": "2.0", "id": msg["id"], "error": {"code": code, "message": message}})
TOOLS = [{"name": "echo", "description": "Echoes its text",
          "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}},
                          "required": ["text"]}}]
def on_initialize(msg):
    reply(msg, {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                "serverInfo": {"name": "scripted", "version": "1"}})
def on_tools_list(msg):
    reply(msg, {"tools": TOOLS})
def on_tools_call(msg):
    args = msg["params"].get("arguments")
    text = args.get("text", "") if isinstance(args, dict) else json.dumps(args)
    reply(msg, {"content": [{"type": "text", "text": text}]})
def on_shutdown(msg):
    reply(msg, {})
def handle(msg):
    method = msg.get("method")
    if method == "initialize": on_initialize(msg)
    elif method == "tools/list": on_tools_list(msg)
    elif method == "tools/call": on_tools_call(msg)
    elif method == "shutdown": on_shutdown(msg)
    elif "id" in msg: error(msg, -32601, "Method not found")
)PY";

inline constexpr const char* kServerLoop = R"PY(
while True:
    line = sys.stdin.readline()
    if not line:
        break
    RECEIVED.write(line)
    RECEIVED.flush()
    handle(json.loads(line))
)PY";

class McpFixture : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    mcp_log()->clear();
  }

  // A server script in its own folder under the test's; `extra` is python
  // run before the read loop.
  std::filesystem::path write_server(const std::string& name, const std::string& extra = "") {
    const auto folder = dir_ / name;
    std::filesystem::create_directories(folder);
    const auto path = folder / "server.py";
    std::ofstream(path) << kServerBase << extra << "\n" << kServerLoop;
    return path;
  }

  McpServerConfigInput config(const std::string& id, const std::filesystem::path& script,
                              std::vector<std::string> extra_args = {}) {
    McpServerConfigInput c;
    c.id = id;
    c.name = "Server " + id;
    c.command = "python3";
    c.args = {"-u", script.string()};
    for (auto& a : extra_args) c.args.push_back(std::move(a));
    c.enabled = true;
    return c;
  }

  // The lines the server at `script` received.
  std::vector<std::string> received(const std::filesystem::path& script) {
    std::ifstream in(script.parent_path() / "received");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::shared_ptr<app::McpServerRuntime> entry(const std::string& id) {
    auto table = state_->mcp_runtimes.lock();
    if (!table) return nullptr;
    auto it = (*table)->find(id);
    return it == (*table)->end() ? nullptr : it->second;
  }

  std::vector<std::string> log_lines() { return mcp_log()->lines(); }
};

}  // namespace quorvane::commands::testing
