/*
 * Checks that committed rows outlive a writer process killed without warning. A forked child
 * inserts numbered projects, now and then replaces the saved tabs, and sends each number through a
 * pipe once its writes have returned. The parent kills it after a fixed count of numbers, reopens
 * the file and looks for everything that was reported.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

using testing::TempDir;

// Enough commits that the kill lands while the child is still writing.
constexpr int kAcksBeforeKill = 150;
// Tabs are saved at numbers 0, 10, 20 and so on, so most numbers write a project alone.
constexpr int kTabEvery = 10;

Project numbered(int i) {
  Project p;
  p.id = "p" + std::to_string(i);
  p.main_repo_path = "/src/" + p.id;
  p.name = p.id;
  p.color = "red";
  p.last_opened_at = i;
  p.created_at = i;
  return p;
}

// Writes until killed; after each write that returned, reports its number.
[[noreturn]] void writer(const std::filesystem::path& path, int ack_fd) {
  auto db = Database::open(path);
  if (!db) ::_exit(2);
  for (int i = 0;; ++i) {
    if (!db->insert_project(numbered(i))) ::_exit(3);
    if (i % kTabEvery == 0) {
      const TabStateRow tab{"t" + std::to_string(i), "w", "tab", i, "{}", "[]", true, "now"};
      if (!db->replace_tab_state({tab})) ::_exit(4);
    }
    // The number goes out after both writes have returned, so whatever the parent has read was
    // already reported as committed.
    if (::write(ack_fd, &i, sizeof i) != sizeof i) ::_exit(5);
  }
}

TEST(Durability, EveryCommittedRowSurvivesAKilledWriter) {
  TempDir dir;
  const auto path = dir.path() / "local.db";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // The writer never returns and leaves only through _exit or the kill, so the child does not
    // run the parent's checks or the TempDir destructor, which would delete the folder under test.
    writer(path, fds[1]);
  }
  ::close(fds[1]);

  int last = -1;
  int acks = 0;
  while (acks < kAcksBeforeKill) {
    pollfd pfd{fds[0], POLLIN, 0};
    // A writer that hangs for five seconds ends the loop, and the count check below then fails the
    // test.
    if (::poll(&pfd, 1, 5000) <= 0) break;
    int i = 0;
    if (::read(fds[0], &i, sizeof i) != sizeof i) break;
    last = i;
    ++acks;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  // Checked only after the kill and the wait, so a failure here leaves no child process behind.
  ASSERT_EQ(acks, kAcksBeforeKill) << "the writer stopped early, status " << status;
  ASSERT_TRUE(WIFSIGNALED(status));

  auto db = Database::open(path);
  ASSERT_TRUE(db) << db.error().display();
  auto check = db->connection().query_row<std::string>(
      "PRAGMA integrity_check", {}, [](const sqlite::Row& r) { return r.text(0); });
  ASSERT_TRUE(check && *check);
  EXPECT_EQ(**check, "ok");

  auto projects = db->list_projects_by_recent();
  ASSERT_TRUE(projects) << projects.error().display();
  std::set<std::string> present;
  for (const auto& p : *projects) present.insert(p.id);
  // Numbers start at 0 and arrive in order, so last is 149 here. The child may have committed more
  // before it died; such rows are allowed but not required.
  for (int i = 0; i <= last; ++i)
    ASSERT_TRUE(present.count("p" + std::to_string(i))) << "lost p" << i;

  // The saved tabs are those of one whole save, never a mix or nothing.
  auto tabs = db->list_tab_state();
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->size(), 1u);
  // With last at 149 the newest reported save is 149 - 9 = 140. The child may have reached a later
  // save before the kill, hence "at least".
  EXPECT_GE(tabs->front().tab_order, last - last % kTabEvery);
}

}  // namespace
}  // namespace quorvane::db
