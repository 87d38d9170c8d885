// The chat stream's reading side: records per second through the event
// framing and the Anthropic reader for a 10 MB recorded answer, the same
// answer through the whole stream (stream loop, libcurl, a loopback server),
// the time from the first body byte leaving the server to the first record
// on the channel, the first record of 20 streams started at once over TLS
// (and over plain http beside it), and how long one stream's records stall
// while another stream carries a 1 MB tool input in 1 KB fragments.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/app_state.hpp"
#include "auth/keyring.hpp"
#include "auth/oauth.hpp"
#include "commands/anthropic_stream.hpp"
#include "commands/chat_stream.hpp"
#include "commands/codex.hpp"
#include "commands/sse.hpp"
#include "db/database.hpp"
#include "log/log.hpp"
#include "support/fake_sse_server.hpp"
#include "support/tls_front.hpp"

namespace {

using namespace quorvane;
using Server = quorvane::testing::FakeSseServer;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAnswerBytes = 10u << 20;
constexpr std::size_t kChunkBytes = 16u << 10;

// Text deltas of 1 to 40 words until the answer is 10 MB, then the stop.
const std::string& recorded_answer() {
  // Built on the first call and kept for the whole process; the timed benchmarks fetch it before
  // their loops, so building it is not measured.
  static const std::string answer = [] {
    std::string out = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n";
    std::size_t words = 1;
    while (out.size() < kAnswerBytes) {
      std::string text;
      // The doubled backslash puts a six-character JSON escape into the stream, so each word costs
      // 11 bytes and gives the reader an escape to decode. The answer itself stays plain ASCII, so
      // a cut at any byte splits no UTF-8 sequence.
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
    // Each delta event holds this text once, as its delta type; the event name content_block_delta
    // does not match it.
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
    // These carry unfinished input from one chunk to the next, so they live as long as one answer
    // and start empty for the next.
    commands::Utf8Carry carry;
    commands::SseBuffer buffer;
    std::optional<commands::PendingToolUse> pending;
    std::string text;
    for (std::size_t at = 0; at < answer.size(); at += kChunkBytes) {
      text.clear();
      // Chunks are cut every 16 KiB without regard to events, so a record may straddle two of
      // them; substr shortens the last chunk.
      carry.feed(std::string_view(answer).substr(at, kChunkBytes), text);
      for (auto& e : buffer.push(text))
        (void)commands::handle_anthropic_sse_event("b", emit, std::move(e), pending);
    }
  }
  // records has already grown over all iterations, while answer.size() is the input of one and has
  // to be multiplied.
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  state.SetBytesProcessed(static_cast<std::int64_t>(answer.size() * state.iterations()));
}

// A temporary database, an in-memory keyring with a dummy key and a loopback server, wired into
// the process-wide backend and chat seams. Because those are global, two fixtures must not be
// alive at once.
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
    // The backend has to be set before the key is written, so that the key lands in this fixture's
    // memory.
    auth::set_backend(keyring);
    if (!auth::write_provider_key("anthropic", "sk-bench")) std::abort();
    // Starting from the defaults drops whatever an earlier benchmark left in the seams, such as a
    // TLS address and its trust file.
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
  // Scripted once, outside the loop: the same steps answer the request of every iteration.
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
  // The gate holds the body back after the head, so connecting and sending the request stay out of
  // the measured time.
  f.server.script({Server::head(200), Server::gate(),
                   Server::chunk("event: content_block_delta\ndata: "
                                 "{\"delta\":{\"type\":\"text_delta\",\"text\":\"a\"}}\n\n"),
                   Server::end()});
  std::atomic<Clock::rep> first{0};
  const commands::ChatEmit emit = [&](app::ChatStreamEvent) {
    Clock::rep none = 0;
    // The exchange succeeds just while first is still zero, so a later record can't overwrite the
    // time of the first one.
    first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  };
  std::size_t n = 0;
  for (auto _ : state) {
    first = 0;
    // The call blocks until the stream ends, so it needs its own thread while this one opens the
    // gate.
    auto call = std::async(std::launch::async, [&] {
      return commands::stream_chat_completion(*f.app_state, "b", "anthropic", "m", "",
                                              {{"user", "hi"}}, {}, emit);
    });
    // The server's count runs on over the iterations, so the third iteration waits for three
    // requests.
    f.server.wait_requests(++n);
    // The head is out once the request is in; give it time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken before release(), so the time the server needs to wake and send is part of the result.
    const auto sent = Clock::now();
    f.server.release();
    if (!call.get()) state.SkipWithError("stream failed");
    // first holds a bare tick count since the clock's epoch. It is final here because get() has
    // waited for the call to return.
    state.SetIterationTime(
        std::chrono::duration<double>(Clock::duration(first.load()) - sent.time_since_epoch())
            .count());
  }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The sample at `q` (0 to 1) of the sorted samples.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  // With 100 samples, 0.5 picks index 50 and 0.99 picks index 99, the largest; the min keeps q = 1
  // inside the vector. v must not be empty.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The text goes in unescaped, so it must hold no quote, backslash or control character.
std::string text_event(std::string_view text) {
  return "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
         std::string(text) + "\"}}\n\n";
}

// 20 streams started together; each one's time from its start to its first
// record. Argument 1: over TLS, with a trust store as large as the
// system's; 0: plain http.
void BM_ConcurrentStreamsFirstRecord(benchmark::State& state) {
  constexpr int kStreams = 20;
  const bool tls = state.range(0) == 1;
  Fixture f;
  quorvane::testing::TlsFront front(f.server.port());
  // Starts from the seams Fixture has just set, so the plain case keeps the server's own URL.
  auto seams = commands::chat_seams();
  if (tls) {
    const std::string trust = (f.dir / "trust.pem").string();
    front.write_trust_file(trust, true);
    seams.ca_file = trust;
    seams.anthropic_url = front.url("/v1/messages");
  }
  commands::set_chat_seams(seams);
  f.server.script({Server::head(200), Server::chunk(text_event("a")), Server::end()});
  std::vector<double> samples;
  for (auto _ : state) {
    std::vector<std::future<double>> calls;
    // Lies 20 ms ahead so that the threads can be created before the streams begin; each then
    // measures from its own wake-up.
    const auto go = Clock::now() + std::chrono::milliseconds(20);
    for (int i = 0; i < kStreams; ++i)
      calls.push_back(std::async(std::launch::async, [&, i] {
        std::this_thread::sleep_until(go);
        const auto start = Clock::now();
        std::atomic<Clock::rep> first{0};
        const commands::ChatEmit emit = [&](app::ChatStreamEvent) {
          Clock::rep none = 0;
          first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
        const auto id = "s" + std::to_string(i);
        auto r = commands::stream_chat_completion(*f.app_state, id, "anthropic", "m", "",
                                                  {{"user", "hi"}}, {}, emit);
        if (!r) {
          std::fprintf(stderr, "%s\n", r.error().text.c_str());
          // A measured time can't be negative, so -1 marks a failed stream for the loop below.
          return -1.0;
        }
        return ms(Clock::duration(first.load()) - start.time_since_epoch());
      }));
    double worst = 0;
    for (auto& c : calls) {
      const double t = c.get();
      if (t < 0) state.SkipWithError("stream failed");
      samples.push_back(t);
      worst = std::max(worst, t);
    }
    // The iteration counts as long as its slowest stream; worst is in milliseconds and the library
    // takes seconds.
    state.SetIterationTime(worst / 1000);
  }
  state.counters["first_record_p50_ms"] = quantile(samples, 0.5);
  state.counters["first_record_p99_ms"] = quantile(samples, 0.99);
}

// A Codex stream of 100 text records 5 ms apart beside an Anthropic stream
// carrying a 1 MB tool input in 1000 fragments: the longest gap between the
// Codex stream's records (about 5 ms when nothing stalls it).
void BM_StallBesideLargeToolInput(benchmark::State& state) {
  Fixture f;
  Server codex;
  auto seams = commands::chat_seams();
  // Answers the one variable that points Codex at the second server; other names read as unset,
  // whatever the real environment holds.
  seams.env = [url = codex.url("/backend-api")](std::string_view name) -> std::optional<std::string> {
    if (name == "CODEX_INFERENCE_BASE_URL_OVERRIDE") return url;
    return std::nullopt;
  };
  // A fixed clock: the token stored below expires 3600 after it and so has not run out by this
  // clock.
  seams.now = [] { return std::int64_t{1'000'000}; };
  commands::set_chat_seams(seams);
  const std::string token =
      "eyJhbGciOiJub25lIn0." +
      auth::base64url_encode(R"({"https://api.vendor.example/auth":{"chatgpt_account_id":"a"}})") +
      ".sig";
  if (!commands::store_codex_oauth_tokens({token, "rt", 1'000'000 + 3600, "a"})) std::abort();

  std::vector<Server::Step> tool{
      Server::head(200),
      Server::chunk("event: content_block_start\ndata: {\"content_block\":{\"type\":\"tool_use\","
                    "\"id\":\"t\",\"name\":\"n\"}}\n\n")};
  const std::string fragment(1000, 'x');
  // Wraps a piece of the tool's JSON in a delta event. Escaping quotes alone is enough for the
  // pieces used here: {"text":" becomes {\"text\":\".
  auto input_delta = [](const std::string& json_text) {
    std::string escaped;
    for (char c : json_text) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return "event: content_block_delta\ndata: {\"delta\":{\"type\":\"input_json_delta\","
           "\"partial_json\":\"" + escaped + "\"}}\n\n";
  };
  tool.push_back(Server::chunk(input_delta("{\"text\":\"")));
  for (int i = 0; i < 1000; ++i) tool.push_back(Server::chunk(input_delta(fragment)));
  // Closes the JSON object that the deltas form when joined: 9 + 1,000,000 + 2 = 1,000,011 bytes.
  tool.push_back(Server::chunk(input_delta("\"}") + "event: content_block_stop\ndata: {}\n\n" +
                               "event: message_stop\ndata: {}\n\n"));
  tool.push_back(Server::end());
  f.server.script(tool);

  std::vector<Server::Step> text{Server::head(200)};
  for (int i = 0; i < 100; ++i) {
    // The raw string holds a real line break between the event and data lines; the blank line that
    // ends the record needs an ordinary literal, because \n is not an escape in a raw string.
    text.push_back(Server::chunk(
        R"(event: response.output_text.delta
data: {"type":"response.output_text.delta","delta":"a"})"
        "\n\n"));
    text.push_back(Server::pause(5));
  }
  text.push_back(Server::end());
  codex.script(text);

  for (auto _ : state) {
    // Runs beside the Codex stream that this thread starts. If that one fails, get() is skipped,
    // but a future from std::async waits in its destructor, so the call still ends within this
    // iteration.
    auto big = std::async(std::launch::async, [&] {
      return commands::stream_chat_completion(*f.app_state, "big", "anthropic", "m", "",
                                              {{"user", "hi"}}, {}, [](app::ChatStreamEvent) {});
    });
    std::mutex m;
    std::vector<Clock::time_point> at;
    const commands::ChatEmit emit = [&](app::ChatStreamEvent) {
      std::lock_guard lock(m);
      at.push_back(Clock::now());
    };
    if (!commands::stream_chat_completion(*f.app_state, "text", "codex", "m", "", {{"user", "hi"}},
                                          {}, emit) ||
        !big.get())
      state.SkipWithError("stream failed");
    double gap = 0;
    // Starts at the second record; fewer than two records leave the gap at 0.
    for (std::size_t i = 1; i < at.size(); ++i) gap = std::max(gap, ms(at[i] - at[i - 1]));
    state.SetIterationTime(gap / 1000);
  }
}

}  // namespace

// 5 iterations of 20 streams give the 100 samples behind the percentiles.
BENCHMARK(BM_ConcurrentStreamsFirstRecord)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_StallBesideLargeToolInput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SseParserRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamLoopRecords)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FirstByteToFirstRecord)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
int main(int argc, char** argv) {
  // Set before the benchmarks run, so that log lines don't mix with the result table.
  quorvane::log::set_console(false);
  quorvane::log::set_level(quorvane::log::Level::kWarn);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
