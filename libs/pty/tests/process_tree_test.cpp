#include "process_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorvane::pty::process_tree {
namespace {

TEST(ProcessTreeTest, ParsesStatEvenWithAwkwardCommandNames) {
  const std::string tail = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 123456 0 0";
  auto info = parse_stat("42 (a) b (c)) S 7 42 40" + tail);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pid, 42);
  EXPECT_EQ(info->ppid, 7);
  EXPECT_EQ(info->session, 40);
  EXPECT_EQ(info->start_time, 123456u);
  EXPECT_FALSE(parse_stat(""));
  EXPECT_FALSE(parse_stat("42 (x) S 7"));
}

TEST(ProcessTreeTest, MembersAreDescendantsAndSessionMatesButNotTheRoot) {
  const std::vector<ProcessInfo> all = {
      {1, 0, 1, 0},     // init
      {30, 20, 10, 0},  // grandchild listed before its parent
      {20, 10, 10, 0},  // child
      {10, 1, 10, 0},   // the root, a session leader
      {40, 1, 10, 0},   // orphan left in the root's session
      {50, 40, 50, 0},  // its child, in a session of its own
      {60, 1, 60, 0},   // unrelated
  };
  std::vector<pid_t> pids;
  for (const auto& p : members(all, 10)) pids.push_back(p.pid);
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(pids, (std::vector<pid_t>{20, 30, 40, 50}));
}

}  // namespace
}  // namespace quorvane::pty::process_tree
