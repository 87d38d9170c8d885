#pragma once
// The start-up benchmark's timeline: with --report-first-ping the program
// prints "quorvane: mark NAME MS" lines, MS being the monotonic clock in
// milliseconds (the clock the benchmark takes its exec time from), so the
// benchmark can place each stage after exec. Off, it prints nothing.

#include <time.h>

#include <charconv>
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

// Safe from any thread: one write of one line. The time is written without
// the locale (GTK sets LC_NUMERIC), so a decimal comma never cuts it.
inline void start_mark(std::string_view name, double at_ms = monotonic_ms()) {
  if (!start_marks_on()) return;
  char ms[32];
  const auto end = std::to_chars(ms, ms + sizeof ms, at_ms, std::chars_format::fixed, 3).ptr;
  std::printf("quorvane: mark %.*s %.*s\n", static_cast<int>(name.size()), name.data(),
              static_cast<int>(end - ms), ms);
  std::fflush(stdout);
}

}  // namespace quorvane::shell
