// Encoding terminal output as Output records: the hand-written writer
// against nlohmann's generic encoding of the same byte array (the anchor),
// in rounds, on 128 KiB batches of mixed bytes as a shell produces them
// (text, escape sequences, UTF-8).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/stream_records.hpp"
#include "json/json.hpp"
#include "support/rounds.hpp"

namespace {

constexpr std::size_t kBatch = 128 * 1024;

std::vector<std::uint8_t> mixed_batch() {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> out;
  out.reserve(kBatch);
  const std::string_view pieces[] = {
      "ls -la\r\n",    "\x1b[0m\x1b[01;34m",           "drwxr-xr-x  2 user user 4096 ",
      "\xe2\x94\x82 ", "\x1b]7;file:///home/user\x07", "0123456789"};
  while (out.size() < kBatch) {
    if (rng() % 4 == 0) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      auto p = pieces[rng() % std::size(pieces)];
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  out.resize(kBatch);
  return out;
}

// Batches encoded per run: long enough for a steady clock reading.
constexpr int kBatchesPerRun = 50;
constexpr int kRounds = 11;

void BM_OutputRecord(benchmark::State& state) {
  const auto batch = mixed_batch();
  std::string out;
  const auto writer = quorvane::bench::timed("writer", [&] {
    for (int i = 0; i < kBatchesPerRun; ++i) {
      out.clear();
      quorvane::app::append_output_record(out, batch);
      benchmark::DoNotOptimize(out.data());
    }
    return true;
  });
  const auto generic = quorvane::bench::timed("generic_json", [&] {
    for (int i = 0; i < kBatchesPerRun; ++i) {
      quorvane::json::Value v = quorvane::json::Value::object();
      v["type"] = "Output";
      v["data"] = batch;
      auto text = v.dump();
      benchmark::DoNotOptimize(text.data());
    }
    return true;
  });
  for (auto _ : state)
    quorvane::bench::compare(state, "output_record", {writer, generic},
                             {{"writer", "generic_json"}}, kRounds);
  state.counters["batch_bytes"] = static_cast<double>(batch.size());
  state.counters["batches_per_run"] = kBatchesPerRun;
}
BENCHMARK(BM_OutputRecord)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
