/*
 * Times competing pieces of work in alternating order and compares them. compare() drives it:
 * run_rounds calls each contender once per round and collects its seconds in a Figures, then
 * report prints the medians, bests and ratios and copies them into the benchmark's counters.
 * Figures stay in the order of the contenders, while pairs are looked up by name. A single failed
 * run discards the whole set, so report sees equally many samples for each contender.
 */
#include "support/rounds.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quorvane::bench {

Contender timed(std::string name, std::function<bool()> work) {
  return {std::move(name), [work = std::move(work)]() -> std::optional<double> {
            const auto start = std::chrono::steady_clock::now();
            if (!work()) return std::nullopt;
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          }};
}

// Processor time adds up over threads, so two busy threads can count two seconds in one second of
// wall time, while time spent asleep or in child processes is not counted.
Contender cpu_timed(std::string name, std::function<bool()> work) {
  const auto cpu = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  return {std::move(name), [work = std::move(work), cpu]() -> std::optional<double> {
            const double start = cpu();
            if (!work()) return std::nullopt;
            return cpu() - start;
          }};
}

// Sorts a copy, so `seconds` stays in round order. An even count averages the middle two: 1, 2, 3
// and 10 give 2.5. No samples give 0, which report takes as no basis for a ratio.
double Figures::median() const {
  if (seconds.empty()) return 0;
  std::vector<double> s = seconds;
  std::sort(s.begin(), s.end());
  const std::size_t mid = s.size() / 2;
  return s.size() % 2 == 1 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
}

double Figures::best() const {
  return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
}

// atoi stops at the first character that is not a digit, so "12x" gives 12, while "x", "0" and
// "-3" end in the fallback.
int rounds_or(int fallback) {
  if (const char* v = std::getenv("QUORVANE_BENCH_ROUNDS"); v != nullptr && std::atoi(v) > 0)
    return std::atoi(v);
  return fallback;
}

std::optional<std::vector<Figures>> run_rounds(const std::vector<Contender>& contenders,
                                               int rounds) {
  std::vector<Figures> figures;
  for (const auto& c : contenders) figures.push_back({c.name, {}});
  for (int round = 0; round < rounds; ++round) {
    // Forward, then backward: a load that rises or falls through the run
    // weighs on ours and the anchors alike.
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      // With three contenders, round 0 runs 0, 1, 2 and round 1 runs 2, 1, 0. Indexing by `i`
      // keeps each time with its contender whatever the order.
      const std::size_t i = round % 2 == 0 ? k : contenders.size() - 1 - k;
      const auto seconds = contenders[i].run();
      if (!seconds) {
        std::fprintf(stderr, "%s failed in round %d\n", contenders[i].name.c_str(), round + 1);
        return std::nullopt;
      }
      figures[i].seconds.push_back(*seconds);
    }
  }
  return figures;
}

namespace {

// The result points into `figures` and lasts only as long as that vector. With duplicate names the
// first wins.
const Figures* find(const std::vector<Figures>& figures, std::string_view name) {
  for (const auto& f : figures)
    if (f.name == name) return &f;
  return nullptr;
}

// 0.25 becomes "0.25x (4.0x faster)" and 1.5 becomes "1.50x". A ratio of 0 takes the plain form,
// which avoids dividing by it.
std::string times(double ratio) {
  char text[64];
  if (ratio < 1 && ratio > 0)
    std::snprintf(text, sizeof text, "%.2fx (%.1fx faster)", ratio, 1 / ratio);
  else
    std::snprintf(text, sizeof text, "%.2fx", ratio);
  return text;
}

}  // namespace

void report(benchmark::State& state, std::string_view title, const std::vector<Figures>& figures,
            const std::vector<Versus>& pairs) {
  const std::size_t rounds = figures.empty() ? 0 : figures.front().seconds.size();
  for (const auto& f : figures) {
    std::printf("%.*s  %s: median %.1f ms, best %.1f ms over %zu rounds\n",
                static_cast<int>(title.size()), title.data(), f.name.c_str(), f.median() * 1e3,
                f.best() * 1e3, rounds);
    state.counters[f.name + "_median_ms"] = f.median() * 1e3;
    state.counters[f.name + "_best_ms"] = f.best() * 1e3;
  }
  for (const auto& [ours, anchor] : pairs) {
    const Figures* o = find(figures, ours);
    const Figures* a = find(figures, anchor);
    // Skips a pair that names an unknown contender, or whose anchor has no positive time to divide
    // by.
    if (o == nullptr || a == nullptr || a->median() <= 0 || a->best() <= 0) continue;
    const double median = o->median() / a->median();
    const double best = o->best() / a->best();
    std::printf("%.*s  %s / %s time: %s at the median, %s at the best\n",
                static_cast<int>(title.size()), title.data(), ours.c_str(), anchor.c_str(),
                times(median).c_str(), times(best).c_str());
    state.counters[ours + "/" + anchor + "_median"] = median;
    state.counters[ours + "/" + anchor + "_best"] = best;
  }
  std::fflush(stdout);
}

bool compare(benchmark::State& state, std::string_view title,
             const std::vector<Contender>& contenders, const std::vector<Versus>& pairs,
             int rounds) {
  // `rounds` is only the default here, since the environment variable overrides it.
  const auto figures = run_rounds(contenders, rounds_or(rounds));
  if (!figures) {
    state.SkipWithError("a run failed");
    return false;
  }
  report(state, title, *figures, pairs);
  return true;
}

}  // namespace quorvane::bench
