// One get_process_metrics call and one get_detected_ports call over 20
// panes, on a /proc tree of 500 processes (20 shells with 19 descendants
// each, and 100 other processes), generated in a temporary
// folder so every machine measures the same table; and the same calls on
// this machine's own /proc. The median of the repetitions is the figure.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/process.hpp"

namespace {

namespace fs = std::filesystem;
using quorvane::commands::PaneShell;
using quorvane::commands::SessionPanes;

constexpr int kPanes = 20;
constexpr int kProcesses = 500;
constexpr int kPerShell = 20;  // the shell and 19 descendants
// 2 + 500 - 400 = 102: pids 2 to 101 belong to no pane, and 102 to 501 form 20 blocks of 20, one
// for each shell.
constexpr int kFirstPanePid = 2 + kProcesses - kPanes * kPerShell;

class Panes final : public SessionPanes {
 public:
  std::vector<PaneShell> all;
  std::vector<PaneShell> shells(const std::vector<std::string>&) override { return all; }
  quorvane::command_history::Typing typing(std::string_view) override {
    return quorvane::command_history::Typing::kShown;
  }
  quorvane::Result<void> write(std::string_view, std::string_view) override { return {}; }
};

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// Ports in /proc/net/tcp are upper-case hex padded to four digits: 3002 becomes 0BBA.
std::string hex_port(int port) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", port);
  return buf;
}

// pid 2 .. 501; the shells are 102, 122, ...; every descendant holds one
// socket, half of them listening.
struct Tree {
  fs::path root;
  std::vector<std::uint32_t> shells;
  Tree() {
    char tmpl[] = "/tmp/quorvane-proc-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    // Writing a file does not create its folder, so this must come before the files under net.
    fs::create_directories(root / "net");
    write_file(root / "stat",
               "cpu  1000 0 500 9000 0 0 0 0 0 0\ncpu0 500 0 250 4500 0 0 0 0\ncpu1 500 0 250 4500 "
               "0 0 0 0\n");
    std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    int line = 0;
    for (int pid = 2; pid < 2 + kProcesses; ++pid) {
      // Shells and processes outside the panes keep parent 1, which has no folder of its own in
      // this tree.
      int ppid = 1;
      const bool in_pane = pid >= kFirstPanePid;
      if (in_pane) {
        // Offsets 1 to 4 are children of the shell; later ones hang four pids back. Pid 107 has
        // offset 5, so its parent is 103, whose parent is the shell 102. Offset 19 goes through
        // 15, 11, 7 and 3, five levels below the shell. Going back four from offset 5 or more
        // never leaves the block.
        const int offset = (pid - kFirstPanePid) % kPerShell;
        if (offset == 0)
          shells.push_back(static_cast<std::uint32_t>(pid));
        else
          ppid = offset < 5 ? pid - offset : pid - 4;  // a few levels deep
      }
      const auto dir = root / std::to_string(pid);
      fs::create_directories(dir / "fd");
      write_file(dir / "stat", std::to_string(pid) + " (proc) S " + std::to_string(ppid) +
                                   " 1 1 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 " + std::to_string(pid) +
                                   " 0 0\n");
      write_file(dir / "statm", "5000 700 100 10 0 200 0\n");
      // A descriptor that is not a socket, so the port lookup also meets links it has to pass
      // over.
      fs::create_symlink("/dev/null", dir / "fd" / "0");
      // The inode in the link ties the process to its line in net/tcp, so both must use 100000 +
      // pid. The link's target need not exist.
      fs::create_symlink("socket:[" + std::to_string(100000 + pid) + "]", dir / "fd" / "3");
      char entry[256];
      // State 0A is listening and 01 is established, so even pids listen. Pid 102 gets port 3102,
      // inode 100102 and state 0A; pid 103 holds a connected socket that is no listening port.
      std::snprintf(entry, sizeof entry,
                    "%4d: 00000000:%s 00000000:0000 %s 00000000:00000000 00:00000000 00000000  "
                    "1000        0 %d 1 0 100 0 0 10 0\n",
                    line++, hex_port(3000 + pid).c_str(), pid % 2 == 0 ? "0A" : "01", 100000 + pid);
      tcp += entry;
    }
    write_file(root / "net" / "tcp", tcp);
    // Only the header: the table exists but has no IPv6 sockets.
    write_file(root / "net" / "tcp6", "  sl  local_address remote_address st\n");
  }
  // remove_all deletes the links themselves and does not follow them, so /dev/null is left alone.
  ~Tree() { fs::remove_all(root); }
};

// Generated once, on the first call, and removed at exit. The benchmarks call it before their
// loops, so the time to write it is not measured.
Tree& tree() {
  static Tree t;
  return t;
}

// Pane ids come from the position, not the pid, so they stay distinct when real_roots() repeats a
// pid.
Panes panes_of(const std::vector<std::uint32_t>& roots) {
  Panes p;
  for (std::size_t i = 0; i < roots.size(); ++i)
    p.all.push_back({"pane-" + std::to_string(i), roots[i], false});
  return p;
}

std::vector<std::string> ids_of(const Panes& p) {
  std::vector<std::string> ids;
  for (const auto& s : p.all) ids.push_back(s.pane_id);
  return ids;
}

void BM_ProcessMetrics20Panes(benchmark::State& state) {
  const quorvane::process::ProcFs proc(tree().root, 4096);
  // The monitor is made before the loop and kept across its iterations. The lambda holds its own
  // copy of `proc`, so it does not depend on the local variable's lifetime.
  auto monitor =
      std::make_shared<quorvane::process::ProcessMonitor>([proc] { return proc.read_system(); });
  auto panes = panes_of(tree().shells);
  const auto ids = ids_of(panes);
  for (auto _ : state)
    benchmark::DoNotOptimize(quorvane::commands::pane_metrics(ids, panes, monitor));
}
// Each repetition runs the function again with a new monitor; only the aggregates, the median
// among them, are printed.
BENCHMARK(BM_ProcessMetrics20Panes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_DetectedPorts20Panes(benchmark::State& state) {
  const quorvane::process::ProcFs proc(tree().root, 4096);
  auto panes = panes_of(tree().shells);
  const auto ids = ids_of(panes);
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::commands::pane_ports(ids, panes, proc));
}
BENCHMARK(BM_DetectedPorts20Panes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// This machine's table: 20 panes rooted at this process (a small tree) and
// at init (every process).
std::vector<std::uint32_t> real_roots() {
  // Parentheses matter here: they make 19 copies of this pid, while braces would make a list of
  // two numbers.
  std::vector<std::uint32_t> roots(kPanes - 1, static_cast<std::uint32_t>(::getpid()));
  roots.push_back(1);
  return roots;
}

void BM_ProcessMetrics20PanesRealProc(benchmark::State& state) {
  auto monitor = std::make_shared<quorvane::process::ProcessMonitor>();
  auto panes = panes_of(real_roots());
  const auto ids = ids_of(panes);
  for (auto _ : state)
    benchmark::DoNotOptimize(quorvane::commands::pane_metrics(ids, panes, monitor));
}
BENCHMARK(BM_ProcessMetrics20PanesRealProc)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_DetectedPorts20PanesRealProc(benchmark::State& state) {
  // Reads the live table, so the figures depend on what is running and do not compare between
  // machines.
  const quorvane::process::ProcFs proc;
  auto panes = panes_of(real_roots());
  const auto ids = ids_of(panes);
  for (auto _ : state) benchmark::DoNotOptimize(quorvane::commands::pane_ports(ids, panes, proc));
}
BENCHMARK(BM_DetectedPorts20PanesRealProc)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
