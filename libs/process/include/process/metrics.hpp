#pragma once
// CPU and memory of process trees.
//
// ProcessTable keeps the processes between refreshes, because a process's
// CPU use is the share of the processors' time it took since the previous
// measurement. ProcessMonitor is the one table the application keeps for its
// life, behind a lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "process/proc_fs.hpp"
#include "process/records.hpp"
#include "runtime/guarded.hpp"
#include "runtime/result.hpp"

namespace quorvane::process {

// A process's CPU use is measured again only after this much time, so that
// the share is not taken over a few clock ticks.
inline constexpr std::chrono::milliseconds kMinCpuInterval{200};

class ProcessTable {
 public:
  struct Process {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> ppid;
    float cpu_usage = 0;  // per cent of one logical processor
    std::uint64_t memory_bytes = 0;
  };

  // Brings the table up to `reading`: new processes are added (CPU 0 until
  // their first measurement), listed ones updated, the rest dropped. A pid
  // whose start time changed is a new process.
  void refresh(const SystemReading& reading);

  // In the order of the last reading.
  [[nodiscard]] const std::vector<Process>& processes() const { return processes_; }
  [[nodiscard]] const Process* find(std::uint32_t pid) const;

 private:
  struct Baseline {
    std::uint64_t start_ticks = 0;
    std::uint64_t cpu_ticks = 0;
    std::uint64_t total_ticks = 0;
    std::chrono::steady_clock::time_point measured_at;
    float cpu_usage = 0;
  };
  std::vector<Process> processes_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
  std::unordered_map<std::uint32_t, Baseline> baselines_;
};

// The root and every process whose parent is a member, found by whole
// passes over the table until one adds nothing, so a child listed before its
// parent is still found and parent cycles end. Root first, then in the
// order found; empty when the root is not in the table.
[[nodiscard]] std::vector<std::uint32_t> descendant_pids(const ProcessTable& table,
                                                         std::uint32_t root);

// The tree's processes and their sums; zeros and no processes when the root
// is not in the table.
[[nodiscard]] AggregateMetrics tree_metrics(const ProcessTable& table, std::uint32_t root);

using PaneRoot = std::pair<std::string, std::uint32_t>;  // pane id, shell pid

// Refreshes `table` from `reading` once, then one entry per pane id; a pane
// id listed twice takes its later pair.
[[nodiscard]] std::map<std::string, AggregateMetrics> collect_tree_metrics(
    ProcessTable& table, const SystemReading& reading, const std::vector<PaneRoot>& panes);

// Where the monitor takes its readings from.
using SystemSource = std::function<SystemReading()>;

// The application's one process table, shared by reference count.
class ProcessMonitor {
 public:
  // Reads /proc. Reads nothing until the first collect().
  ProcessMonitor();
  explicit ProcessMonitor(SystemSource source);

  // Locks the table for the whole refresh and measurement, so concurrent
  // callers run one after the other. Fails with "poisoned lock: another task
  // failed inside" once a holder left by an exception; an exception of the
  // source passes through and leaves the lock poisoned. A reading that is not
  // whole fails with its failure text and leaves the table as it was. Blocks.
  [[nodiscard]] Result<std::map<std::string, AggregateMetrics>> collect(
      const std::vector<PaneRoot>& panes);

 private:
  SystemSource source_;
  runtime::Guarded<ProcessTable> table_;
};

}  // namespace quorvane::process
