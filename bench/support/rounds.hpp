#pragma once
// Side-by-side figures on a shared, noisy machine: every contender (ours
// and its anchors) runs once per round, the order turning around each
// round, and each is reported by the median and the best of its rounds,
// with the ratio of ours to each anchor at both.

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::bench {

struct Contender {
  std::string name;  // as printed and in the counters' names
  // One run: its time in seconds, or nothing when it failed.
  std::function<std::optional<double>()> run;
};

// A contender whose time is the wall time of `work`, which returns false
// when it failed.
Contender timed(std::string name, std::function<bool()> work);
// The same with the CPU time of this process, all its threads: on a busy
// machine wall time measures the neighbours too.
Contender cpu_timed(std::string name, std::function<bool()> work);

// Which contender is ours and which anchor it is held against.
struct Versus {
  std::string ours;
  std::string anchor;
};

struct Figures {
  std::string name;
  std::vector<double> seconds;  // one per round, in round order
  [[nodiscard]] double median() const;
  [[nodiscard]] double best() const;
};

// QUORVANE_BENCH_ROUNDS when set to a positive number, else `fallback`.
int rounds_or(int fallback);

// Runs `rounds` rounds; nothing when a run failed (standard error names it).
std::optional<std::vector<Figures>> run_rounds(const std::vector<Contender>& contenders,
                                               int rounds);

// Prints the median and best of each contender and, per pair, ours's time
// as a multiple of the anchor's at the median and at the best; the same
// go into `state`'s counters (milliseconds and ratios).
void report(benchmark::State& state, std::string_view title, const std::vector<Figures>& figures,
            const std::vector<Versus>& pairs);

// run_rounds then report; a failed run fails the benchmark instead.
bool compare(benchmark::State& state, std::string_view title,
             const std::vector<Contender>& contenders, const std::vector<Versus>& pairs,
             int rounds);

}  // namespace quorvane::bench
