// The native half of the channel transport: a session's output bytes packed
// into a frame and taken for the page.
#include <benchmark/benchmark.h>

#include <vector>

#include "shell/outbox.hpp"

namespace {

void BM_OutputBytesToFrame(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  quorvane::shell::Outbox box([] {});
  std::uint64_t index = 0;
  for (auto _ : state) {
    box.output(1, index++, data);
    benchmark::DoNotOptimize(box.take());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OutputBytesToFrame)->Arg(4096)->Arg(131072);

}  // namespace
BENCHMARK_MAIN();
