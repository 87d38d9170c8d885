/*
 * Turns successive readings of the process table into CPU percentages and sums them over the trees
 * below given roots. refresh replaces the table and carries a baseline for each pid over to the
 * next reading; the tree functions look only at that table, so it must be refreshed before they
 * run. ProcessMonitor takes the table's lock before it calls its source and keeps it until the
 * trees are summed.
 */
#include "process/metrics.hpp"

#include <unordered_set>

namespace quorvane::process {

void ProcessTable::refresh(const SystemReading& reading) {
  std::vector<Process> next;
  next.reserve(reading.processes.size());
  std::unordered_map<std::uint32_t, Baseline> next_baselines;
  next_baselines.reserve(reading.processes.size());
  for (const auto& p : reading.processes) {
    Baseline base;
    auto old = baselines_.find(p.pid);
    // A pid with another start time is a new process that reuses the number; the old one's ticks
    // must not be subtracted from its own.
    if (old == baselines_.end() || old->second.start_ticks != p.start_ticks) {
      // First seen: no sample yet, so the first measurement covers the
      // process's whole life against the processors' time since boot.
      base.start_ticks = p.start_ticks;
      base.measured_at = reading.taken_at;
    } else {
      base = old->second;
      // A reading that comes sooner keeps both the last usage and the old baseline, so the
      // interval goes on growing until it is long enough to measure.
      if (reading.taken_at - base.measured_at >= kMinCpuInterval) {
        // The counters are unsigned: one that went backwards counts as 0 here instead of wrapping
        // to a huge difference.
        const auto total =
            reading.total_ticks > base.total_ticks ? reading.total_ticks - base.total_ticks : 0;
        const auto used = p.cpu_ticks > base.cpu_ticks ? p.cpu_ticks - base.cpu_ticks : 0;
        // total covers all processors together, hence the factor. With 4 processors, 400 total
        // ticks and 50 used ones give 100 * 50 / 400 * 4 = 50, half of one processor.
        base.cpu_usage = total == 0 ? 0.0F
                                    : static_cast<float>(100.0 * static_cast<double>(used) /
                                                         static_cast<double>(total) * reading.cpus);
        base.cpu_ticks = p.cpu_ticks;
        base.total_ticks = reading.total_ticks;
        base.measured_at = reading.taken_at;
      }
    }
    next.push_back(Process{p.pid, p.ppid, base.cpu_usage, p.memory_bytes});
    // Only pids in this reading get a baseline, so those of ended processes drop out.
    next_baselines.emplace(p.pid, base);
  }
  processes_ = std::move(next);
  baselines_ = std::move(next_baselines);
  // The index holds positions in processes_, so it is rebuilt whenever the list is replaced.
  index_.clear();
  index_.reserve(processes_.size());
  for (std::size_t i = 0; i < processes_.size(); ++i) index_.emplace(processes_[i].pid, i);
}

// The pointer leads into processes_ and holds only until the next refresh.
const ProcessTable::Process* ProcessTable::find(std::uint32_t pid) const {
  auto it = index_.find(pid);
  return it == index_.end() ? nullptr : &processes_[it->second];
}

std::vector<std::uint32_t> descendant_pids(const ProcessTable& table, std::uint32_t root) {
  std::vector<std::uint32_t> order;
  if (table.find(root) == nullptr) return order;
  std::unordered_set<std::uint32_t> members{root};
  order.push_back(root);
  // A child can have a lower pid than its parent, so passes repeat until one adds nothing. With
  // root 100, its child 300 and that one's child 200, the first pass meets 200 before 300 has
  // joined; the second adds it, giving 100, 300, 200.
  for (bool added = true; added;) {
    added = false;
    for (const auto& p : table.processes()) {
      if (members.count(p.pid) || !p.ppid || !members.count(*p.ppid)) continue;
      members.insert(p.pid);
      order.push_back(p.pid);
      added = true;
    }
  }
  return order;
}

AggregateMetrics tree_metrics(const ProcessTable& table, std::uint32_t root) {
  AggregateMetrics out;
  for (const auto pid : descendant_pids(table, root)) {
    const auto* p = table.find(pid);
    if (p == nullptr) continue;
    out.processes.push_back(ProcessMetrics{pid, p->cpu_usage, p->memory_bytes});
    out.total_memory_bytes += p->memory_bytes;
    out.total_cpu += p->cpu_usage;
  }
  return out;
}

std::map<std::string, AggregateMetrics> collect_tree_metrics(ProcessTable& table,
                                                             const SystemReading& reading,
                                                             const std::vector<PaneRoot>& panes) {
  table.refresh(reading);
  std::map<std::string, AggregateMetrics> out;
  // A root that is not running still gets an entry, with zero totals and no processes.
  for (const auto& [pane, root] : panes) out[pane] = tree_metrics(table, root);
  return out;
}

ProcessMonitor::ProcessMonitor() : ProcessMonitor([fs = ProcFs()] { return fs.read_system(); }) {}
ProcessMonitor::ProcessMonitor(SystemSource source) : source_(std::move(source)) {}

Result<std::map<std::string, AggregateMetrics>> ProcessMonitor::collect(
    const std::vector<PaneRoot>& panes) {
  auto table = table_.lock();
  if (!table) return tl::unexpected(table.error());
  // A table read in part would report live panes as empty and reset the
  // baselines of every process it missed.
  auto reading = source_();
  if (reading.failure) return fail(*reading.failure);
  return collect_tree_metrics(**table, reading, panes);
}

}  // namespace quorvane::process
