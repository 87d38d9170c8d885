#include "process/metrics.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace quorvane::process {
namespace {

using std::chrono::milliseconds;

struct P {
  std::uint32_t pid;
  std::optional<std::uint32_t> ppid;
  std::uint64_t cpu = 0;
  std::uint64_t mem = 0;
  std::uint64_t start = 1;
};

SystemReading reading(std::vector<P> ps, std::uint64_t total, milliseconds at, unsigned cpus = 4) {
  SystemReading r;
  for (const auto& p : ps)
    r.processes.push_back(ProcessReading{p.pid, p.ppid, p.start, p.cpu, p.mem});
  r.total_ticks = total;
  r.cpus = cpus;
  r.taken_at = std::chrono::steady_clock::time_point(at);
  return r;
}

ProcessTable table_of(std::vector<P> ps) {
  ProcessTable t;
  t.refresh(reading(std::move(ps), 0, milliseconds(0)));
  return t;
}

TEST(ProcessTable, CpuIsTheShareSinceThePreviousMeasurement) {
  ProcessTable t;
  t.refresh(reading({{10, 1, 100, 4096}}, 1000, milliseconds(0)));
  // Newly seen: no CPU figure yet, memory already.
  EXPECT_EQ(t.find(10)->cpu_usage, 0.0F);
  EXPECT_EQ(t.find(10)->memory_bytes, 4096u);

  // Sooner than the minimum interval: no new measurement.
  t.refresh(reading({{10, 1, 150, 4096}}, 1100, milliseconds(100)));
  EXPECT_EQ(t.find(10)->cpu_usage, 0.0F);

  // First measurement: the whole life against the time since boot.
  t.refresh(reading({{10, 1, 200, 4096}}, 2000, milliseconds(300)));
  EXPECT_FLOAT_EQ(t.find(10)->cpu_usage, 100.0F * 200 / 2000 * 4);

  // Later ones cover the interval: 300 of 400 ticks on 4 processors.
  t.refresh(reading({{10, 1, 500, 4096}}, 2400, milliseconds(600)));
  EXPECT_FLOAT_EQ(t.find(10)->cpu_usage, 300.0F);  // more than one processor's worth

  // Kept between measurements; zero when the processors' time stands still.
  t.refresh(reading({{10, 1, 900, 4096}}, 2400, milliseconds(700)));
  EXPECT_FLOAT_EQ(t.find(10)->cpu_usage, 300.0F);
  t.refresh(reading({{10, 1, 900, 4096}}, 2400, milliseconds(900)));
  EXPECT_EQ(t.find(10)->cpu_usage, 0.0F);
}

TEST(ProcessTable, EndedProcessesLeaveAndReusedPidsStartAfresh) {
  ProcessTable t;
  t.refresh(reading({{10, 1, 100, 0, 5}, {11, 1, 100}}, 1000, milliseconds(0)));
  t.refresh(reading({{10, 1, 200, 0, 5}, {11, 1, 200}}, 2000, milliseconds(300)));
  ASSERT_GT(t.find(10)->cpu_usage, 0.0F);
  // 11 ended; 10 was reused by a process started later.
  t.refresh(reading({{10, 1, 900, 0, 77}}, 3000, milliseconds(600)));
  EXPECT_EQ(t.find(11), nullptr);
  EXPECT_EQ(t.find(10)->cpu_usage, 0.0F);
  EXPECT_EQ(t.processes().size(), 1u);
}

TEST(DescendantPids, WalksParentLinks) {
  struct Case {
    const char* what;
    std::vector<P> table;
    std::uint32_t root;
    std::vector<std::uint32_t> members;
  } cases[] = {
      {"shell alone", {{1, {}}, {10, 1}}, 10, {10}},
      {"root missing", {{1, {}}, {10, 1}}, 99, {}},
      {"grandchild listed before its parent", {{5, 20}, {10, 1}, {20, 10}}, 10, {10, 20, 5}},
      {"siblings and parent left out", {{1, {}}, {9, 1}, {10, 1}, {11, 10}}, 10, {10, 11}},
      {"cycle", {{10, 1}, {20, 30}, {30, 20}, {40, 20}}, 20, {20, 30, 40}},
      {"own parent", {{10, 10}, {11, 10}}, 10, {10, 11}},
      // An orphan's stale parent id now names a member: membership follows
      // parent ids alone.
      {"stale parent id", {{10, 1}, {12, 10}, {50, 12}}, 10, {10, 12, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(descendant_pids(table_of(c.table), c.root), c.members);
  }
}

TEST(CollectTreeMetrics, OneEntryPerPane) {
  ProcessTable t;
  const std::vector<P> ps = {
      {1, {}, 0, 1}, {10, 1, 0, 100}, {11, 10, 0, 20}, {12, 11, 0, 3}, {20, 1, 0, 7}};
  auto first =
      collect_tree_metrics(t, reading(ps, 0, milliseconds(0)),
                           {{"a", 10}, {"shared", 11}, {"gone", 999}, {"dup", 10}, {"dup", 20}});
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first["a"].total_memory_bytes, 123u);
  EXPECT_EQ(first["a"].total_cpu, 0.0F);
  EXPECT_EQ(first["a"].processes.size(), 3u);
  EXPECT_EQ(first["shared"].total_memory_bytes, 23u);  // both trees count 11 and 12
  EXPECT_EQ(first["gone"].total_memory_bytes, 0u);
  EXPECT_TRUE(first["gone"].processes.empty());
  EXPECT_EQ(first["dup"].total_memory_bytes, 7u);  // the later pair

  EXPECT_TRUE(collect_tree_metrics(t, reading(ps, 0, milliseconds(1)), {}).empty());
}

TEST(CollectTreeMetrics, TotalsAreSumsOfTheMembers) {
  ProcessTable t;
  t.refresh(reading({{10, 1, 0, 1}, {11, 10, 0, 2}}, 0, milliseconds(0)));
  auto m = collect_tree_metrics(
      t, reading({{10, 1, 40, 1}, {11, 10, 160, 2}}, 200, milliseconds(500), 8), {{"p", 10}});
  const auto& agg = m["p"];
  EXPECT_FLOAT_EQ(agg.total_cpu, 800.0F);  // all eight processors busy
  float sum = 0;
  for (const auto& p : agg.processes) sum += p.cpu_usage;
  EXPECT_EQ(agg.total_cpu, sum);
}

TEST(ProcessMonitor, AFailureInsideLeavesItPoisoned) {
  bool fail = true;
  ProcessMonitor monitor([&] {
    if (fail) throw std::runtime_error("reader broke");
    return reading({{10, 1}}, 0, milliseconds(0));
  });
  EXPECT_THROW((void)monitor.collect({{"p", 10}}), std::runtime_error);
  fail = false;
  auto after = monitor.collect({{"p", 10}});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text, "poisoned lock: another task failed inside");
}

// Without a descriptor left the table cannot be read: a live process is
// reported as an error, not as one without memory or members.
TEST(ProcessMonitor, AtTheDescriptorLimitMeasuringFails) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    ProcessMonitor monitor;
    auto measured = monitor.collect({{"me", static_cast<std::uint32_t>(::getpid())}});
    ::_exit(!measured && measured.error().text.starts_with("Process table unreadable: ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessMonitor, MeasuresABusyChildOfTheRealTable) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
  }
  const auto self = static_cast<std::uint32_t>(::getpid());
  ProcessMonitor monitor;
  auto first = monitor.collect({{"me", self}});
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["me"].total_cpu, 0.0F);
  EXPECT_GT((*first)["me"].total_memory_bytes, 0u);
  // The first measurement of a newly seen process spans its life against the
  // time since boot; the next one covers the interval.
  std::this_thread::sleep_for(kMinCpuInterval + milliseconds(20));
  ASSERT_TRUE(monitor.collect({{"me", self}}));
  // A spinning child's share of the interval is far above the since-boot
  // figure (about 0.01 %), though a loaded machine may give it only a few
  // per cent of a core: a few intervals are allowed for one to show it.
  float usage = 0;
  bool seen = false;
  for (int i = 0; i < 10 && usage <= 1.0F; ++i) {
    std::this_thread::sleep_for(kMinCpuInterval + milliseconds(20));
    auto next = monitor.collect({{"me", self}});
    EXPECT_TRUE(next);
    if (!next) break;  // the child is still to be killed
    for (const auto& p : (*next)["me"].processes)
      if (p.pid == static_cast<std::uint32_t>(child)) seen = true, usage = p.cpu_usage;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(seen);
  EXPECT_GT(usage, 1.0F);
}

}  // namespace
}  // namespace quorvane::process
