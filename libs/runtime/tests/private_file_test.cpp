#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/private_dir.hpp"

namespace quorvane::runtime {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrivateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quorvane-private-file-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The old text is replaced whole and the file is the user's alone; a failed
// step leaves the old text, or nothing, and never the temporary file.
TEST_F(PrivateFile, ReplacesWholeOrLeavesTheOldText) {
  const auto file = dir_ / "meta.json";
  std::ofstream(file) << "old text that is longer";
  ::chmod(file.c_str(), 0644);
  ASSERT_EQ(replace_private_file(file, "new"), 0);
  EXPECT_EQ(read(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(replace_private_file(dir_ / "missing" / "x", "t"), ENOENT);
  fs::create_directory(dir_ / "a folder");
  EXPECT_EQ(replace_private_file(dir_ / "a folder", "t"), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "a folder"));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
}  // namespace quorvane::runtime
