// Reading JSON from outside the process: the MCP reply reader on the largest
// line it accepts, and a document of 200,000 small objects, each against the
// JSON library's own parse of the same text (the anchor). The readers bound
// depth and note repeated keys; that must stay linear in the text.

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/mcp_wire.hpp"
#include "json/json.hpp"

namespace {

using namespace quorvane;

// A tools/call reply whose content items fill the largest line accepted.
const std::string& largest_reply_line() {
  static const std::string line = [] {
    std::string out = R"({"jsonrpc":"2.0","id":7,"result":{"content":[)";
    const std::string item = R"({"type":"text","text":"a line of a tool's output, 48 bytes long......"})";
    const std::size_t tail = 64;
    for (bool first = true; out.size() + item.size() + 1 + tail < commands::mcp::kMaxReplyLineBytes; first = false) {
      if (!first) out += ',';
      out += item;
    }
    out += R"(],"isError":false}})";
    return out;
  }();
  return line;
}

const std::string& small_objects() {
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; i < 200000; ++i) out += i ? R"(,{"a":1})" : R"({"a":1})";
    out += "]";
    return out;
  }();
  return text;
}

void set_bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JsonReadMcpReplyLargest(benchmark::State& state) {
  const auto& line = largest_reply_line();
  for (auto _ : state) {
    auto reply = commands::mcp::read_reply_line(line);
    if (reply.kind != commands::mcp::ReplyLine::Kind::kReply) state.SkipWithError(reply.text.c_str());
    benchmark::DoNotOptimize(reply);
  }
  set_bytes(state, line);
}

void BM_JsonPlainMcpReplyLargest(benchmark::State& state) {
  const auto& line = largest_reply_line();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(line));
  set_bytes(state, line);
}

void BM_JsonReadSmallObjects(benchmark::State& state) {
  const auto& text = small_objects();
  for (auto _ : state) {
    auto value = json::read<json::Value>(text);
    if (!value) state.SkipWithError(value.error().text.c_str());
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text);
}

void BM_JsonPlainSmallObjects(benchmark::State& state) {
  const auto& text = small_objects();
  for (auto _ : state) benchmark::DoNotOptimize(json::Value::parse(text));
  set_bytes(state, text);
}

BENCHMARK(BM_JsonReadMcpReplyLargest)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonPlainMcpReplyLargest)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonReadSmallObjects)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonPlainSmallObjects)->MinTime(1.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
