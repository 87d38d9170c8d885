#pragma once
// The start-up benchmark's timeline: with --report-first-ping the program
// prints "quorvane: mark NAME MS" lines, MS being the monotonic clock in
// milliseconds (the clock the benchmark takes its exec time from), so the
// benchmark can place each stage after exec. Off, it prints nothing.

#include <time.h>

#include <cstdio>
#include <string_view>

namespace quorvane::shell {

inline bool& start_marks_on() {
  static bool on = false;
  return on;
}

inline double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Safe from any thread: one write of one line.
inline void start_mark(std::string_view name, double at_ms = monotonic_ms()) {
  if (!start_marks_on()) return;
  std::printf("quorvane: mark %.*s %.3f\n", static_cast<int>(name.size()), name.data(), at_ms);
  std::fflush(stdout);
}

}  // namespace quorvane::shell
