// Throughput of the terminal output path's pieces, against the limit: a
// pseudo-terminal drained by a reader that does nothing else.
//   BM_PtyDrain            the anchor: `cat` of a terminal stream on a pty
//   BM_ShadowTerminal/*    the shadow terminal at 120 by 40
//   BM_AnsiFilter/*        the output escape-sequence filter
//   BM_ShadowTerminalMemory/*  a pane's shadow terminal idle, and holding the
//                          rows that scroll off while the interface catches up
// The vs_drain counter is each one's throughput as a multiple of the drain
// measured at the start of the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pty/ansi_filter.hpp"
#include "pty/pty.hpp"
#include "pty/shadow_terminal.hpp"

namespace {

using quorvane::pty::AnsiFilter;
using quorvane::pty::ShadowTerminal;

constexpr std::size_t kChunk = 4096;            // what the session reader reads at once
constexpr std::size_t kStreamBytes = 16 << 20;  // per generated stream

// Plain lines that scroll the screen, as `cat` of a log or vtebench's
// scrolling case.
std::string scrolling_stream() {
  std::string out;
  std::mt19937 rng(1);
  while (out.size() < kStreamBytes) {
    const int len = std::uniform_int_distribution<int>(20, 118)(rng);
    for (int i = 0; i < len; ++i) out.push_back(static_cast<char>('a' + (i * 7 + len) % 26));
    out += "\r\n";
  }
  return out;
}

// Colours, cursor movement, erases, UTF-8, titles and folder reports.
std::string mixed_stream() {
  std::string out;
  std::mt19937 rng(2);
  int line = 0;
  while (out.size() < kStreamBytes) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
      case 0:
        out += "\x1b[" + std::to_string(1 + line % 40) + ";1H\x1b[K";
        break;
      case 1:
        out += "\x1b]0;user@host: ~/src\x07\x1b]7;file://host/home/u/src\x07";
        break;
      case 2:
        out += "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x99\x82 ";
        break;
      case 3:
        out += "\x1b[1;32mok\x1b[0m \x1b[38;5;208mwarn\x1b[0m \x1b[38;2;10;20;30mrgb\x1b[m ";
        break;
      default:
        out += "drwxr-xr-x  2 user user 4096 Dec 15 06:00 some-folder-name-";
        out += std::to_string(line);
        out += "\r\n";
        ++line;
        break;
    }
  }
  return out;
}

const std::string& stream(int kind) {
  static const std::string scrolling = scrolling_stream();
  static const std::string mixed = mixed_stream();
  return kind == 0 ? scrolling : mixed;
}

double g_drain_bytes_per_second = 0;

// Sets the throughput and its ratio to the drain's, from the wall time the
// loop took (`seconds`).
void report(benchmark::State& state, std::size_t bytes_per_iteration, double seconds) {
  const auto total = static_cast<std::int64_t>(state.iterations()) *
                     static_cast<std::int64_t>(bytes_per_iteration);
  state.SetBytesProcessed(total);
  if (g_drain_bytes_per_second > 0 && seconds > 0) {
    state.counters["vs_drain"] = static_cast<double>(total) / seconds / g_drain_bytes_per_second;
  }
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ShadowTerminal(benchmark::State& state) {
  const std::string& data = stream(static_cast<int>(state.range(0)));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ShadowTerminal terminal(120, 40);
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      terminal.feed(std::string_view(data).substr(at, kChunk));
    }
    benchmark::DoNotOptimize(terminal.title_seen());
  }
  report(state, data.size(), since(start));
}
BENCHMARK(BM_ShadowTerminal)->Arg(0)->Arg(1)->ArgNames({"mixed"})->Unit(benchmark::kMillisecond);

void BM_AnsiFilter(benchmark::State& state) {
  const std::string& data = stream(static_cast<int>(state.range(0)));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    AnsiFilter filter;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      const std::size_t n = std::min(kChunk, data.size() - at);
      kept += filter.feed(std::span(bytes + at, n)).size();
    }
    benchmark::DoNotOptimize(kept);
  }
  report(state, data.size(), since(start));
}
BENCHMARK(BM_AnsiFilter)->Arg(0)->Arg(1)->ArgNames({"mixed"})->Unit(benchmark::kMillisecond);

// Heap bytes of one pane's shadow terminal after a prompt, and while it holds
// `held` full rows that scrolled off (the pane's scrollback of 5000 by
// default) for a catch-up; with the catch-up's size.
void BM_ShadowTerminalMemory(benchmark::State& state) {
  const auto cols = static_cast<std::uint16_t>(state.range(0));
  const auto rows = static_cast<std::uint16_t>(state.range(1));
  const auto held = static_cast<std::size_t>(state.range(2));
  std::string row(cols, 'x');
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>('a' + i % 26);
  std::size_t memory = 0;
  std::size_t catch_up = 0;
  for (auto _ : state) {
    ShadowTerminal terminal(cols, rows);
    terminal.feed("\x1b]0;user@host: ~\x07\x1b[1;32muser@host\x1b[0m:~$ ");
    if (held > 0) {
      terminal.hold_scrolled_rows(held);
      for (std::size_t i = 0; i < held + rows; ++i) terminal.feed("\r\n" + row);
    }
    memory = terminal.memory_bytes();
    catch_up = terminal.catch_up().size();
  }
  state.counters["memory_KB"] = static_cast<double>(memory) / 1024;
  state.counters["catch_up_KB"] = static_cast<double>(catch_up) / 1024;
}
BENCHMARK(BM_ShadowTerminalMemory)
    ->Args({80, 24, 0})
    ->Args({200, 60, 0})
    ->Args({80, 24, 5000})
    ->Args({200, 60, 5000})
    ->ArgNames({"cols", "rows", "held"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Runs `cat FILE` in /bin/sh on a pseudo-terminal and reads until the end of
// the output. Returns the bytes read and the seconds taken.
std::pair<std::size_t, double> drain_once(const std::string& file) {
  quorvane::pty::SpawnOptions options;
  options.shell = "/bin/sh";
  options.size = {120, 40};
  options.report_title = false;
  auto pty = quorvane::pty::spawn_pty(options);
  if (!pty) {
    std::fprintf(stderr, "spawn failed: %s\n", pty.error().message().c_str());
    std::exit(1);
  }
  auto reader = (*pty)->take_reader();
  const std::string command = "exec cat '" + file + "'\n";
  const auto start = std::chrono::steady_clock::now();
  (void)(*pty)->write(
      std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
  std::vector<std::uint8_t> buffer(kChunk);
  std::size_t total = 0;
  for (;;) {
    auto n = reader->read(buffer);
    if (!n || *n == 0) break;
    total += *n;
  }
  const double seconds = since(start);
  (void)(*pty)->wait();
  return {total, seconds};
}

std::string stream_file() {
  static const std::string path = [] {
    char name[] = "/tmp/quorvane-pty-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    std::ofstream(name, std::ios::binary) << stream(1);
    return std::string(name);
  }();
  return path;
}

void BM_PtyDrain(benchmark::State& state) {
  const std::string file = stream_file();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto [read, seconds] = drain_once(file);
    state.SetIterationTime(seconds);
    bytes += read;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PtyDrain)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Measure the anchor first so every benchmark can report against it.
  const std::string file = stream_file();
  std::size_t bytes = 0;
  double seconds = 0;
  for (int i = 0; i < 3; ++i) {
    auto [b, s] = drain_once(file);
    bytes += b;
    seconds += s;
  }
  g_drain_bytes_per_second = static_cast<double>(bytes) / seconds;
  std::printf("pty drain: %.1f MB/s\n", g_drain_bytes_per_second / 1e6);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(file.c_str());
  return 0;
}
