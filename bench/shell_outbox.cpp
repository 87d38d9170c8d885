// The native half of the channel transport: an Output record written by the
// session's writer, packed into a frame as raw bytes, and taken for the page.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/stream_records.hpp"
#include "shell/outbox.hpp"

namespace {

void BM_OutputRecordToFrame(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  std::string record;
  quorvane::app::append_output_record(record, data);
  quorvane::shell::Outbox box([] {});
  std::uint64_t index = 0;
  for (auto _ : state) {
    (void)box.message(1, index++, record);
    benchmark::DoNotOptimize(box.take());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_OutputRecordToFrame)->Arg(4096)->Arg(131072);

}  // namespace
BENCHMARK_MAIN();
