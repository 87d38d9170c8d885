#pragma once
// How much of a session's output the interface has parsed, as it reports
// it, and how many rows of scrollback it keeps. The session's sender reads
// it to tell whether the interface keeps up; commands write it.

#include <atomic>
#include <cstdint>

namespace quorvane::app {

struct OutputFlow {
  // Rows of scrollback assumed until the interface says.
  static constexpr std::uint32_t kDefaultScrollback = 1000;

  // The total of output bytes parsed; reports never lower it.
  void report(std::uint64_t parsed_total, std::uint32_t scrollback_rows) {
    std::uint64_t seen = parsed.load(std::memory_order_relaxed);
    while (parsed_total > seen && !parsed.compare_exchange_weak(seen, parsed_total)) {
    }
    scrollback.store(scrollback_rows, std::memory_order_relaxed);
    reporting.store(true, std::memory_order_release);
  }

  std::atomic<std::uint64_t> parsed{0};
  std::atomic<std::uint32_t> scrollback{kDefaultScrollback};
  // An interface that never reports is never held back.
  std::atomic<bool> reporting{false};
};

}  // namespace quorvane::app
