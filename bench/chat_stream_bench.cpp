// The chat stream's reading side: records per second through the event
// framing and the Anthropic reader for a 10 MB recorded answer, the same
// answer through the whole stream (stream loop, libcurl, a loopback server),
// and the time from the first body byte leaving the server to the first
// record on the channel.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "app/app_state.hpp"
#include "auth/keyring.hpp"
#include "commands/anthropic_stream.hpp"
#include "commands/chat_stream.hpp"
#include "commands/sse.hpp"
#include "db/database.hpp"
#include "log/log.hpp"
#include "support/fake_sse_server.hpp"

namespace {

using namespace quorvane;
using Server = quorvane::testing::FakeSseServer;

constexpr std::size_t kAnswerBytes = 10u << 20;
constexpr std::size_t kChunkBytes = 16u << 10;

// Text deltas of 1 to 40 words until the answer is 10 MB, then the stop.
const std::string& recorded_answer() {
  static const std::string answer = [] {
    std::string out = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n";
    std::size_t words = 1;
    while (out.size() < kAnswerBytes) {
      std::string text;
      for (std::size_t i = 0; i < words; ++i) text += "word\\u00e9 ";
      out +=
          "event: content_block_delta\ndata: "
          "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
          "\"text_delta\",\"text\":\"" +
          text + "\"}}\n\n";
      words = words % 40 + 1;
    }
    return out + "event: message_stop\ndata: {}\n\n";
  }();
  return answer;
}

std::size_t record_count() {
  static const std::size_t n = [] {
    std::size_t count = 0;
    for (auto at = recorded_answer().find("text_delta"); at != std::string::npos;
         at = recorded_answer().find("text_delta", at + 1))
      ++count;
    return count + 1;
  }();
  return n;
}

void BM_SseParserRecords(benchmark::State& state) {
  const auto& answer = recorded_answer();
  std::size_t records = 0;
  const commands::ChatEmit emit = [&](app::ChatStreamEvent) { ++records; };
  for (auto _ : state) {
    commands::Utf8Carry carry;
    commands::SseBuffer buffer;
    std::optional<commands::PendingToolUse> pending;
    std::string text;
    for (std::size_t at = 0; at < answer.size(); at += kChunkBytes) {
      text.clear();
      carry.feed(std::string_view(answer).substr(at, kChunkBytes), text);
      for (auto& e : buffer.push(text))
        (void)commands::handle_anthropic_sse_event("b", emit, std::move(e), pending);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size() * state.iterations()));
}

struct Fixture {
  Fixture() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "quorvane-chat-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    auto db = db::Database::open(dir / "local.db");
    if (!db) std::abort();
    app::AppStateParts parts;
    parts.db = db::share(std::move(*db));
    app_state = app::make_app_state(std::move(parts));
    auth::set_backend(keyring);
    if (!auth::write_provider_key("anthropic", "sk-bench")) std::abort();
    auto seams = commands::default_chat_seams();
    seams.anthropic_url = server.url("/v1/messages");
    commands::set_chat_seams(seams);
  }
  ~Fixture() {
    auth::set_backend(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  std::shared_ptr<app::AppState> app_state;
  std::shared_ptr<auth::MemoryBackend> keyring = std::make_shared<auth::MemoryBackend>();
  Server server;
};

void BM_StreamLoopRecords(benchmark::State& state) {
  Fixture f;
  std::vector<Server::Step> steps{Server::head(200)};
  const auto& answer = recorded_answer();
  for (std::size_t at = 0; at < answer.size(); at += kChunkBytes)
    steps.push_back(Server::chunk(answer.substr(at, kChunkBytes)));
  steps.push_back(Server::end());
  f.server.script(steps);
  std::size_t records = 0;
  const commands::ChatEmit emit = [&](app::ChatStreamEvent) { ++records; };
  for (auto _ : state) {
    if (!commands::stream_chat_completion(*f.app_state, "b", "anthropic", "m", "", {{"user", "hi"}},
                                          {}, emit))
      state.SkipWithError("stream failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  state.counters["records_per_answer"] = static_cast<double>(record_count());
}

void BM_FirstByteToFirstRecord(benchmark::State& state) {
  Fixture f;
  f.server.script({Server::head(200), Server::gate(),
                   Server::chunk("event: content_block_delta\ndata: "
                                 "{\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"),
                   Server::end()});
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> first{0};
  const commands::ChatEmit emit = [&](app::ChatStreamEvent) {
    Clock::rep none = 0;
    first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  };
  std::size_t n = 0;
  for (auto _ : state) {
    first = 0;
    auto call = std::async(std::launch::async, [&] {
      return commands::stream_chat_completion(*f.app_state, "b", "anthropic", "m", "",
                                              {{"user", "hi"}}, {}, emit);
    });
    f.server.wait_requests(++n);
    // The head is out once the request is in; give it time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto sent = Clock::now();
    f.server.release();
    if (!call.get()) state.SkipWithError("stream failed");
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::duration(first.load()) - sent.time_since_epoch())
            .count());
  }
}

}  // namespace

BENCHMARK(BM_SseParserRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamLoopRecords)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FirstByteToFirstRecord)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
int main(int argc, char** argv) {
  quorvane::log::set_console(false);
  quorvane::log::set_level(quorvane::log::Level::kWarn);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
