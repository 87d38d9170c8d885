// The terminal output path's pieces against the limit, a pseudo-terminal
// drained by a reader that does nothing else, in rounds (BM_PtyRounds):
//   drain             the anchor: `cat` of the mixed stream on a pty
//   shadow_*          the shadow terminal at 120 by 40
//   filter_*          the output escape-sequence filter
// each over a 16 MiB stream of scrolling lines or of mixed output; and
// BM_ShadowTerminalMemory/*: a pane's shadow terminal idle, and holding the
// rows that scroll off while the interface catches up.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pty/ansi_filter.hpp"
#include "pty/pty.hpp"
#include "pty/shadow_terminal.hpp"
#include "support/rounds.hpp"

namespace {

using quorvane::pty::AnsiFilter;
using quorvane::pty::ShadowTerminal;

constexpr std::size_t kChunk = 4096;            // what the session reader reads at once
constexpr std::size_t kStreamBytes = 16 << 20;  // per generated stream
constexpr int kRounds = 5;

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

// The stream through a fresh shadow terminal, and through a fresh filter,
// in the chunks the session reader reads.
bool shadow_pass(const std::string& data) {
  ShadowTerminal terminal(120, 40);
  for (std::size_t at = 0; at < data.size(); at += kChunk)
    terminal.feed(std::string_view(data).substr(at, kChunk));
  benchmark::DoNotOptimize(terminal.title_seen());
  return true;
}

bool filter_pass(const std::string& data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  AnsiFilter filter;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - at);
    kept += filter.feed(std::span(bytes + at, n)).size();
  }
  benchmark::DoNotOptimize(kept);
  return kept > 0;
}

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
// the output; false when the pty could not be started or gave too little.
bool drain_once(const std::string& file) {
  quorvane::pty::SpawnOptions options;
  options.shell = "/bin/sh";
  options.size = {120, 40};
  options.report_title = false;
  auto pty = quorvane::pty::spawn_pty(options);
  if (!pty) {
    std::fprintf(stderr, "spawn failed: %s\n", pty.error().message().c_str());
    return false;
  }
  auto reader = (*pty)->take_reader();
  const std::string command = "exec cat '" + file + "'\n";
  (void)(*pty)->write(
      std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
  std::vector<std::uint8_t> buffer(kChunk);
  std::size_t total = 0;
  for (;;) {
    auto n = reader->read(buffer);
    if (!n || *n == 0) break;
    total += *n;
  }
  (void)(*pty)->wait();
  return total >= stream(1).size();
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

// The drain, the shadow terminal and the filter in rounds, each over 16 MiB.
void BM_PtyRounds(benchmark::State& state) {
  using quorvane::bench::timed;
  const std::string file = stream_file();
  const std::vector<quorvane::bench::Contender> contenders = {
      timed("drain", [&] { return drain_once(file); }),
      timed("shadow_scrolling", [] { return shadow_pass(stream(0)); }),
      timed("shadow_mixed", [] { return shadow_pass(stream(1)); }),
      timed("filter_scrolling", [] { return filter_pass(stream(0)); }),
      timed("filter_mixed", [] { return filter_pass(stream(1)); })};
  for (auto _ : state)
    quorvane::bench::compare(state, "pty", contenders,
                             {{"shadow_scrolling", "drain"},
                              {"shadow_mixed", "drain"},
                              {"filter_scrolling", "drain"},
                              {"filter_mixed", "drain"}},
                             kRounds);
  std::remove(file.c_str());
}
BENCHMARK(BM_PtyRounds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
