// Reading JSON from outside the process: the MCP reply reader on the largest
// line it accepts, and a document of 200,000 small objects, each against the
// JSON library's own parse of the same text (the anchor), in rounds. The readers bound
// depth and note repeated keys; that must stay linear in the text.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/mcp_wire.hpp"
#include "json/json.hpp"
#include "support/rounds.hpp"

namespace {

using namespace quorvane;

// A tools/call reply whose content items fill the largest line accepted.
const std::string& largest_reply_line() {
  static const std::string line = [] {
    std::string out = R"({"jsonrpc":"2.0","id":7,"result":{"content":[)";
    const std::string item =
        R"({"type":"text","text":"a line of a tool's output, 48 bytes long......"})";
    const std::size_t tail = 64;
    for (bool first = true; out.size() + item.size() + 1 + tail < commands::mcp::kMaxReplyLineBytes;
         first = false) {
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

constexpr int kRounds = 7;

void BM_JsonMcpReplyLargest(benchmark::State& state) {
  const auto& line = largest_reply_line();
  const auto read = bench::timed("read", [&] {
    auto reply = commands::mcp::read_reply_line(line);
    benchmark::DoNotOptimize(reply);
    return reply.kind == commands::mcp::ReplyLine::Kind::kReply;
  });
  const auto plain = bench::timed("plain", [&] {
    benchmark::DoNotOptimize(nlohmann::json::parse(line));
    return true;
  });
  for (auto _ : state)
    bench::compare(state, "json_mcp_reply_largest", {read, plain}, {{"read", "plain"}}, kRounds);
  state.counters["bytes"] = static_cast<double>(line.size());
}

void BM_JsonSmallObjects(benchmark::State& state) {
  const auto& text = small_objects();
  const auto read = bench::timed("read", [&] {
    auto value = json::read<json::Value>(text);
    benchmark::DoNotOptimize(value);
    return value.has_value();
  });
  const auto plain = bench::timed("plain", [&] {
    benchmark::DoNotOptimize(json::Value::parse(text));
    return true;
  });
  for (auto _ : state)
    bench::compare(state, "json_small_objects", {read, plain}, {{"read", "plain"}}, kRounds);
  state.counters["bytes"] = static_cast<double>(text.size());
}

// At least 0.5x the library's speed: a time ratio of at most 2.
BENCHMARK(BM_JsonMcpReplyLargest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonSmallObjects)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
