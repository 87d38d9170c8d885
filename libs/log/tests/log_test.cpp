/*
 * Checks the logger through real files in a temporary folder: which levels are written, how large
 * the file may grow, and the permissions and descriptor flags after a roll-over. The fixture
 * attaches a file per test, and the tests call flush() before reading, since debug and info lines
 * may still be buffered.
 */
#include "log/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::log {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the paths distinct within one process. init_file() does nothing for a
    // path it already knows, so a reused path would get no new sink after its folder was removed.
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-log-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    set_console(false);
    ASSERT_TRUE(init_file(dir_, "test.log"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(LogFile, DebugIsWrittenTraceIsNotAndTargetIsNamed) {
  get("quorvane_lib::commands::terminal").debug("[create_session] spawned");
  get("quorvane_lib::commands::terminal").trace("[create_session] too fine");
  flush();
  const auto text = read_all(dir_ / "test.log");
  EXPECT_NE(text.find("quorvane_lib::commands::terminal: [create_session] spawned"), std::string::npos);
  EXPECT_EQ(text.find("too fine"), std::string::npos);
}

TEST_F(LogFile, FileNeverPassesItsLimit) {
  const std::string line(300, 'x');
  // 1000 lines of over 300 bytes make more than 300,000 bytes against a limit of 40,000, so the
  // file rolls over several times.
  for (int i = 0; i < 1000; ++i) {
    get("quorvane_lib").info("[setup] {} {}", i, line);
  }
  flush();
  EXPECT_LE(std::filesystem::file_size(dir_ / "test.log"), kMaxFileBytes);
  // The newest line survives the roll-over.
  EXPECT_NE(read_all(dir_ / "test.log").find("[setup] 999 "), std::string::npos);
}

TEST_F(LogFile, FilesArePrivateAndNotInheritedAlsoAfterARollOver) {
  const std::string line(300, 'x');
  for (int i = 0; i < 1000; ++i) get("quorvane_lib").info("[setup] {} {}", i, line);
  flush();
  ASSERT_TRUE(std::filesystem::exists(dir_ / "test.1.log"));
  for (const char* name : {"test.log", "test.1.log"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600U) << name;
  }
  // The descriptor of the open log file, found through /proc.
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // An entry that cannot be read gives an empty path and is skipped.
    if (std::filesystem::read_symlink(entry.path(), ec) != dir_ / "test.log") continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ++checked;
  }
  // Without this the test would pass even if the loop had matched no descriptor.
  EXPECT_GE(checked, 1);
}

}  // namespace
}  // namespace quorvane::log
