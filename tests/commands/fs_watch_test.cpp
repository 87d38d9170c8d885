// The watcher with real inotify events on real folders: what is reported,
// what is folded into one event, what is never reported, and stops.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "commands/fs_watch.hpp"
#include "json/json.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longest wait for an event that should come: far above the quiet period,
// so a loaded machine does not fail the test.
constexpr auto kEventWait = 10s;
// How long silence is awaited where no event may come.
constexpr auto kSilence = 1500ms;

class EventShell : public bridge::Shell {
 public:
  Result<void> channel_message(std::uint32_t, std::uint64_t, std::string) override { return {}; }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lk(m_);
    events_.emplace_back(std::string(event), std::move(payload));
    cv_.notify_all();
  }
  void exit(int) override {}
  void restart() override {}

  // The paths of the next "fs:changed" event, or nothing after `wait`.
  std::optional<std::multiset<std::string>> next(std::chrono::milliseconds wait = kEventWait) {
    std::unique_lock lk(m_);
    for (;;) {
      if (!cv_.wait_for(lk, wait, [&] { return seen_ < events_.size(); })) return std::nullopt;
      const auto& [name, payload] = events_[seen_++];
      if (name != "fs:changed") continue;
      std::multiset<std::string> out;
      const auto parsed = json::parse(payload);
      if (!parsed || !parsed->is_array()) return std::multiset<std::string>{"<bad payload>"};
      for (std::size_t i = 0; i < parsed->size(); ++i) out.insert((*parsed)[i].get<std::string>());
      return out;
    }
  }
  std::vector<std::pair<std::string, std::string>> all() {
    std::lock_guard lk(m_);
    return events_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::size_t seen_ = 0;
};

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvane-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    state_ = app::make_app_state({dir_, nullptr, nullptr, std::nullopt, dir_, {}});
    shell_ = std::make_shared<EventShell>();
    app_ = std::make_unique<bridge::App>(shell_, std::make_shared<bridge::ManagedState>());
  }
  void TearDown() override {
    for (const auto& p : watched_) (void)stop_watching(p, managed());
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bridge::Managed<app::AppState> managed() { return bridge::Managed<app::AppState>(state_); }
  Result<void> start(const std::string& path) {
    watched_.push_back(path);
    return start_watching(path, *app_, managed());
  }
  std::string p(const std::string& rel) const { return dir_ + "/" + rel; }
  static void write(const std::string& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
  }
  std::size_t stored() { return (*state_->watchers.lock())->size(); }

  std::string dir_;
  std::shared_ptr<app::AppState> state_;
  std::shared_ptr<EventShell> shell_;
  std::unique_ptr<bridge::App> app_;
  std::vector<std::string> watched_;
};

using Paths = std::multiset<std::string>;

TEST_F(WatchTest, CreateModifyRenameDeleteAndFoldersMadeLater) {
  ASSERT_TRUE(start(dir_));
  write(p("a.txt"));
  EXPECT_EQ(shell_->next(), Paths{p("a.txt")});
  write(p("a.txt"), "more");
  EXPECT_EQ(shell_->next(), Paths{p("a.txt")});
  fs::rename(p("a.txt"), p("b.txt"));
  EXPECT_EQ(shell_->next(), (Paths{p("a.txt"), p("b.txt")}));
  fs::remove(p("b.txt"));
  EXPECT_EQ(shell_->next(), Paths{p("b.txt")});
  // A folder and a file made in it at once: the file may come before the
  // folder's watch and is found by the scan of the new folder.
  fs::create_directories(p("sub/deeper"));
  write(p("sub/deeper/c.txt"));
  EXPECT_EQ(shell_->next(), (Paths{p("sub"), p("sub/deeper"), p("sub/deeper/c.txt")}));
  write(p("sub/deeper/d.txt"));
  EXPECT_EQ(shell_->next(), Paths{p("sub/deeper/d.txt")});
  // A folder moved within the tree is watched under its new name.
  fs::rename(p("sub"), p("moved"));
  EXPECT_EQ(shell_->next(), (Paths{p("sub"), p("moved"), p("moved/deeper"), p("moved/deeper/d.txt"),
                                   p("moved/deeper/c.txt")}));
  write(p("moved/deeper/e.txt"));
  EXPECT_EQ(shell_->next(), Paths{p("moved/deeper/e.txt")});
}

TEST_F(WatchTest, ABurstOfTenThousandWritesIsOneEventWithThePathOnce) {
  ASSERT_TRUE(start(dir_));
  {
    std::ofstream out(p("log.txt"), std::ios::binary);
    for (int i = 0; i < 10000; ++i) {
      out << "line\n";
      out.flush();
    }
  }
  EXPECT_EQ(shell_->next(), Paths{p("log.txt")});
  EXPECT_EQ(shell_->next(kSilence), std::nullopt);
}

TEST_F(WatchTest, IgnoredNamesAnywhereAndTheirNearMisses) {
  for (const char* d : {"node_modules/pkg", ".git/objects", "target/debug", "dist", "build"}) fs::create_directories(p(d));
  ASSERT_TRUE(start(dir_));
  for (const char* f : {"node_modules/pkg/index.js", ".git/objects/ab", "target/debug/app", "dist/x.js", "build/y.o"})
    write(p(f));
  fs::create_directories(p("src/node_modules"));
  write(p("build.log"));
  fs::create_directory(p("Node_modules"));
  write(p("Node_modules/z"));
  EXPECT_EQ(shell_->next(), (Paths{p("src"), p("build.log"), p("Node_modules"), p("Node_modules/z")}));
}

TEST_F(WatchTest, AFolderBelowAnIgnoredNameReportsNothing) {
  fs::create_directories(p("dist/proj"));
  ASSERT_TRUE(start(p("dist/proj")));
  write(p("dist/proj/a.txt"));
  EXPECT_EQ(shell_->next(kSilence), std::nullopt);
}

TEST_F(WatchTest, ReadingAndListingRaiseNothing) {
  write(p("a.txt"));
  fs::create_directory(p("sub"));
  ASSERT_TRUE(start(dir_));
  for (int i = 0; i < 3; ++i) {
    std::ifstream in(p("a.txt"));
    std::string s;
    in >> s;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) (void)e;
  }
  EXPECT_EQ(shell_->next(kSilence), std::nullopt);
}

TEST_F(WatchTest, StopSendsNothingMoreAndReplacingKeepsOneWatch) {
  ASSERT_TRUE(start(dir_));
  ASSERT_TRUE(start(dir_));  // replaces the first
  EXPECT_EQ(stored(), 1u);
  write(p("a.txt"));
  EXPECT_EQ(shell_->next(), Paths{p("a.txt")});
  EXPECT_EQ(shell_->next(kSilence), std::nullopt);  // the replaced watch is gone

  // Two texts for one folder are two watches.
  ASSERT_TRUE(start(dir_ + "/"));
  EXPECT_EQ(stored(), 2u);
  write(p("b.txt"));
  const auto first = shell_->next();
  const auto second = shell_->next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size() + second->size(), 2u);

  // Changes less than 500 ms old at the stop are not sent.
  ASSERT_TRUE(stop_watching(dir_ + "/", managed()));
  write(p("c.txt"));
  ASSERT_TRUE(stop_watching(dir_, managed()));
  EXPECT_EQ(stored(), 0u);
  EXPECT_EQ(shell_->next(kSilence), std::nullopt);
  EXPECT_TRUE(stop_watching(p("never-watched"), managed()));
}

TEST_F(WatchTest, RefusalsStoreNothing) {
  write(p("file"));
  struct Case {
    std::string path;
    std::string error;
  };
  for (const auto& c : {Case{p("file"), "Path is not a directory: " + p("file")},
                        Case{p("missing"), "Path does not exist: " + p("missing")}}) {
    auto r = start(c.path);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, c.error);
  }
  EXPECT_EQ(stored(), 0u);
}

// Runs `body` in a child process whose user namespace allows `limit`
// inotify watches, so that nothing else on the machine feels the limit. The
// child's status is the body's (0 for success); 3 when there are no user
// namespaces here.
int with_watch_limit(int limit, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY);
      const bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + uid + " 1") ||
        !put("/proc/self/gid_map", "0 " + gid + " 1") ||
        !put("/proc/sys/user/max_inotify_watches", std::to_string(limit)))
      ::_exit(3);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Regression: a tree past the limit failed the whole watch, and a tree grown
// past it sent one error event per new folder. Now the watch goes on with
// what it could place, says so once, and reports the folder it left out.
TEST_F(WatchTest, AtTheWatchLimitTheWatchGoesOnAndSaysSoOnce) {
  for (int i = 0; i < 8; ++i) fs::create_directories(p("many/d" + std::to_string(i)));
  fs::create_directories(p("few/a"));
  const std::string limit_text = "the system allows 4 watches (fs.inotify.max_user_watches)";
  auto errors_for = [&](const std::string& root) {
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell_->all())
      if (name == "fs:watch-error" &&
          payload.find("\"path\":\"" + root + "\"") != std::string::npos)
        out.push_back(payload);
    return out;
  };
  auto wait_for = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kEventWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };
  const int status = with_watch_limit(4, [&] {
    // The limit at the start: the first folders are watched, the rest not.
    if (!start(p("few"))) return 10;
    if (!start(p("many"))) return 11;
    const std::string expected =
        "{\"path\":\"" + p("many") + "\",\"error\":\"" + limit_text + "\",\"unwatched\":true}";
    if (!wait_for([&] { return !errors_for(p("many")).empty(); }) ||
        errors_for(p("many"))[0] != expected)
      return 12;
    // Grown past it: folded into the one event already sent.
    for (int i = 0; i < 30; ++i) fs::create_directories(p("few/n" + std::to_string(i)));
    if (!wait_for([&] { return !errors_for(p("few")).empty(); })) return 13;
    write(p("few/a/still-watched.txt"));
    if (!wait_for([&] {
          for (const auto& [name, payload] : shell_->all())
            if (name == "fs:changed" && payload.find("still-watched.txt") != std::string::npos)
              return true;
          return false;
        }))
      return 14;
    if (errors_for(p("few")).size() != 1 || errors_for(p("many")).size() != 1) return 15;
    // No watch left at all: the root is kept and reported all the same.
    if (!start(dir_)) return 16;
    if (!wait_for([&] { return !errors_for(dir_).empty(); })) return 17;
    return stored() == 3u ? 0 : 18;
  });
  if (status == 3) GTEST_SKIP() << "user namespaces are not available";
  EXPECT_EQ(status, 0) << "the child's step that failed";
}

TEST(IsIgnoredWatchPath, WholeComponentsOnlyAndCaseCounts) {
  struct Row {
    const char* path;
    bool ignored;
  };
  for (const auto& r : {Row{"/p/node_modules/x", true}, Row{"/p/.git", true}, Row{"/dist/p/a", true},
                        Row{"/p/build.log", false}, Row{"/p/Node_modules/x", false}, Row{"/p/.gitignore", false},
                        Row{"rel/target", true}, Row{"/p/.pi-lens/a", true}, Row{"/p/src", false}}) {
    EXPECT_EQ(is_ignored_watch_path(r.path), r.ignored) << r.path;
  }
}

}  // namespace
}  // namespace quorvane::commands
