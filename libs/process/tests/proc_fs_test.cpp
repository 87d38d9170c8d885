/*
 * Checks the readers that turn /proc text into process figures on stat lines written here, on a
 * recorded tree with known values and on the running system. The live table keeps changing, so
 * there only the test's own process and a non-zero tick total are checked.
 */
#include "process/proc_fs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "proc_fixture.hpp"

namespace quorvane::process {
namespace {

// Counting the state letter as field 1, the parent is field 2, the CPU times are 12 and 13 and the
// start is 20: the first case gives 11 + 22 = 33. In the second the name is "a) b (c", and in the
// third a parent of 0 reads as none.
TEST(ParseStat, CountsFieldsAfterTheLastParenthesis) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> ppid;
    std::uint64_t cpu;
    std::uint64_t start;
  } cases[] = {
      {"7 (sh) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 0 0", 1, 33, 333},
      {"8 (a) b (c) R 7 8 8 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 44 0 0", 7, 3, 44},
      {"1 (init) S 0 1 1 0 -1 0 0 0 0 0 5 5 0 0 20 0 1 0 1 0 0", std::nullopt, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = parse_stat(c.text);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ppid, c.ppid);
    EXPECT_EQ(s->cpu_ticks, c.cpu);
    EXPECT_EQ(s->start_ticks, c.start);
  }
  // Refused whole, not read in part: no parentheses, a line ending before the CPU fields, a parent
  // that is no number.
  EXPECT_FALSE(parse_stat("7 sh S 1"));
  EXPECT_FALSE(parse_stat("7 (sh) S 1 7 7 0"));
  EXPECT_FALSE(parse_stat("7 (sh) S x 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 333 0 0"));
}

TEST(ProcFs, ReadsTheFixtureTree) {
  const ProcFs fs(proc_fixture(), 4096);
  const auto r = fs.read_system();
  EXPECT_EQ(r.cpus, 2u);
  EXPECT_EQ(r.total_ticks, 1000u + 10 + 500 + 8000 + 100 + 5 + 5);
  ASSERT_EQ(r.processes.size(), 5u);
  std::vector<std::uint32_t> pids;
  for (const auto& p : r.processes) pids.push_back(p.pid);
  // The order matters below, where index 2 is taken to be pid 200.
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{1, 100, 200, 201, 300}));
  EXPECT_EQ(r.processes[0].ppid, std::nullopt);
  const auto& py = r.processes[2];
  EXPECT_EQ(py.ppid, 100u);
  EXPECT_EQ(py.cpu_ticks, 400u);
  EXPECT_EQ(py.start_ticks, 6000u);
  EXPECT_EQ(py.memory_bytes, 1500u * 4096);

  auto inodes = fs.socket_inodes(200);
  // A folder listing has no fixed order, so the inodes are sorted before comparing.
  std::sort(inodes.begin(), inodes.end());
  EXPECT_EQ(inodes, (std::vector<std::uint64_t>{5001, 5002, 5004}));
  EXPECT_TRUE(fs.socket_inodes(100).empty());  // a pipe only
  EXPECT_TRUE(fs.socket_inodes(1).empty());    // no fd folder
}

TEST(ProcFs, MissingRootReadsAsEmpty) {
  const ProcFs fs("/nonexistent/proc");
  const auto r = fs.read_system();
  EXPECT_TRUE(r.processes.empty());
  EXPECT_EQ(r.total_ticks, 0u);
}

TEST(ProcFs, ReadsTheRealTable) {
  const auto r = ProcFs().read_system();
  const auto self = static_cast<std::uint32_t>(::getpid());
  auto it = std::find_if(r.processes.begin(), r.processes.end(),
                         [&](const auto& p) { return p.pid == self; });
  ASSERT_NE(it, r.processes.end());
  EXPECT_EQ(it->ppid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_GT(it->memory_bytes, 0u);
  EXPECT_GT(r.total_ticks, 0u);
}

}  // namespace
}  // namespace quorvane::process
